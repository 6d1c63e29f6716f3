// ChatWindow: its layout at the least size, the scroll rule, the name commits, the send routine, the
// recipients kept by text, lines shown as plain text and what assistive technology may set.
import QtQuick
import QtTest
import Quillmarsh.Chat
import Quillmarsh.ChatWindow
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "ChatWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        ChatWindow {
            // The recording backend the test ties to the window.
            property var backend: null
            visible: true
        }
    }

    Component {
        id: panel_component
        ChatPanel {
            width: 584
            height: 484
        }
    }

    // A window as the program makes it: its own empty lines, "Everyone" as the one recipient, a
    // recording backend on its signals.
    function make(properties) {
        const win = createTemporaryObject(window_component, test_case, properties || {});
        verify(win !== null);
        win.messages = fixture.make_lines([]); // qmllint disable unqualified
        win.recipients = fixture.make_recipients(["Everyone"]); // qmllint disable unqualified
        WindowGlobals.popups.attach_to(win.contentItem);
        win.backend = fixture.attach_backend(win); // qmllint disable unqualified
        verify(win.backend !== null, "the root signals reach the backend's slots");
        waitForRendering(win.contentItem);
        return win;
    }

    function part(win, name) {
        const item = findChild(win.contentItem, name);
        verify(item !== null, name);
        return item;
    }

    // [x, y, width, height] of an item in the window.
    function rect_in_window(item) {
        const at = item.mapToItem(null, 0, 0);
        const r = v => Math.round(v * 1000) / 1000;
        return [r(at.x), r(at.y), r(item.width), r(item.height)];
    }

    function rows(win) {
        const repeater = part(win, "message_rows");
        const out = [];
        for (let i = 0; i < repeater.count; ++i)
            out.push(repeater.itemAt(i));
        return out;
    }

    function calls(win, kind) {
        return win.backend.calls.filter(c => c.call === kind);
    }

    function line(message, sender, time) {
        return { message: message, sender: sender === undefined ? "desk" : sender, time: time === undefined ? "12:00" : time };
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
    }

    function test_layout_at_the_least_size() {
        const win = make();
        compare(win.title, "Chat");
        compare([win.minimumWidth, win.minimumHeight], [600, 500]);
        compare([win.width, win.height], [600, 500]);
        const panel = part(win, "chat_panel");
        compare(rect_in_window(panel), [8, 8, 584, 484]);
        compare(part(win, "chat_background").color, Qt.color("#1e1e1e"));

        const list = rect_in_window(part(win, "message_list"));
        const to_row = rect_in_window(part(win, "to_row"));
        const name_row = rect_in_window(part(win, "name_row"));
        const input_row = rect_in_window(part(win, "input_row"));
        // The stack: margin 8, spacing 8, every child 568 wide from x 16.
        for (const r of [list, to_row, name_row, input_row])
            compare([r[0], r[2]], [16, 568]);
        compare(list[1], 16);
        compare(to_row[1], list[1] + list[3] + 8);
        compare(name_row[1], to_row[1] + to_row[3] + 8);
        compare(input_row[1], name_row[1] + 36 + 8);
        compare(input_row[1] + 36, 484);
        compare([name_row[3], input_row[3]], [36, 36]);
        // The list takes what the three rows, the spacings and the margins leave.
        compare(list[3], 484 - 16 - to_row[3] - 36 - 36 - 3 * 8);

        const label = part(win, "to_label");
        compare(label.color, Qt.color("#a0a0a0"));
        compare(label.font.pixelSize, 12);
        const selector = part(win, "recipient_selector");
        verify(selector.width >= 200, "selector " + selector.width);
        compare(selector.current_text, "Everyone");
        compare(to_row[3], Math.max(Math.ceil(label.implicitHeight), 30));

        compare(part(win, "name_row").color, Qt.color("#282828"));
        const name_label = part(win, "name_label");
        compare([name_label.width, name_label.color], [50, Qt.color("#a0a0a0")]);
        const field = part(win, "name_field");
        compare(rect_in_window(field).slice(1), [name_row[1] + 3, field.width, 30]);
        verify(field.width >= 160);
        compare(field.placeholderText, "anonymous");

        const message_field = part(win, "message_field");
        compare(message_field.color, Qt.color("#323232"));
        verify(message_field.clip);
        const input = part(win, "message_input");
        compare([input.x, input.width, input.height], [8, message_field.width - 16, 36]);
        compare([input.color, input.font.pixelSize], [Qt.color("#dcdcdc"), 16]);
        const send = part(win, "send_button");
        compare(rect_in_window(send).slice(2), [90, 36]);
        compare(send.background, Qt.color("#963232"));
        compare(send.text, "Send");
        fuzzyCompare(rect_in_window(send)[0] + 90, 584, 0.001);
    }

    function test_a_bigger_window_grows_only_the_list_and_the_fields() {
        const win = make();
        const before = rect_in_window(part(win, "message_list"));
        win.width = 900;
        win.height = 700;
        waitForRendering(win.contentItem);
        const after = rect_in_window(part(win, "message_list"));
        compare(after[3], before[3] + 200);
        compare(after[2], 868);
        compare(rect_in_window(part(win, "send_button")).slice(2), [90, 36]);
        compare(rect_in_window(part(win, "name_row"))[3], 36);
        verify(part(win, "recipient_selector").width < 868 / 2, "the spacer takes the rest of the To row");
    }

    function test_a_new_window_shows_no_lines_the_bare_panel_its_welcome() {
        const win = make();
        compare(rows(win).length, 0);
        compare(part(win, "message_list").contentY, 0);
        const panel = createTemporaryObject(panel_component, test_case);
        const repeater = findChild(panel, "message_rows");
        compare(repeater.count, 1);
        compare(repeater.itemAt(0).text, "[12:00] - System: Welcome to the chat.");
    }

    function test_row_text_and_placement() {
        const win = make();
        fixture.replace_lines(win.messages, [line("hello", "booth", "2026-12-29 13:00:00"), line("nobody there", "", "12:01")]); // qmllint disable unqualified
        waitForRendering(win.contentItem);
        const shown = rows(win);
        compare(shown.map(r => r.text), ["[2026-12-29 13:00:00] - booth: hello", "[12:01] - : nobody there"]);
        for (let i = 0; i < shown.length; ++i) {
            compare([shown[i].x, shown[i].y, shown[i].width, shown[i].height], [4, 30 * i, 584 - 24, 30]);
            compare(shown[i].color, Qt.color("#c8c8c8"));
            compare(shown[i].font.pixelSize, 16);
            compare(shown[i].Accessible.name, shown[i].text);
        }
        // One line changed in place keeps its row; only its text follows.
        const first = shown[0];
        fixture.replace_lines(win.messages, [line("hello again", "booth", "2026-12-29 13:00:00"), line("nobody there", "", "12:01")]); // qmllint disable unqualified
        compare(rows(win)[0], first);
        compare(first.text, "[2026-12-29 13:00:00] - booth: hello again");
    }

    function test_a_long_line_ends_in_an_ellipsis_on_one_line() {
        const win = make();
        fixture.replace_lines(win.messages, [line("word ".repeat(200))]); // qmllint disable unqualified
        waitForRendering(win.contentItem);
        const row = rows(win)[0];
        verify(row.truncated, "cut");
        compare(row.lineCount, 1);
        compare(row.height, 30);
        verify(row.implicitWidth > row.width);
    }

    // The list's offset: 0 while the lines fit, else the newest at the bottom, after each change of the
    // number of lines only.
    function test_newest_line_in_view() {
        const win = make();
        const list = part(win, "message_list");
        const visible_rows = Math.floor(list.height / 30);
        fixture.fill_lines(win.messages, visible_rows); // qmllint disable unqualified
        compare(list.contentY, 0, "all fit: the first at the top");
        fixture.append_line(win.messages, line("one more")); // qmllint disable unqualified
        compare(list.contentY, 30 * (visible_rows + 1) - list.height);
        // The user scrolls up; the next line brings the newest back to the bottom.
        list.contentY = 0;
        fixture.append_line(win.messages, line("and another")); // qmllint disable unqualified
        compare(list.contentY, 30 * (visible_rows + 2) - list.height);
        waitForRendering(win.contentItem);
        const last = rows(win)[visible_rows + 1];
        fuzzyCompare(last.mapToItem(list, 0, 0).y + 30, list.height, 0.001, "the newest row's bottom on the list's");
        // A resize never scrolls, nor does a changed line; the next added line does.
        fixture.fill_lines(win.messages, visible_rows + 20); // qmllint disable unqualified
        list.contentY = 60;
        win.height = 700;
        waitForRendering(win.contentItem);
        compare(list.contentY, 60);
        win.height = 500;
        waitForRendering(win.contentItem);
        compare(list.contentY, 60);
        fixture.replace_lines(win.messages, fixture_lines(visible_rows + 20, "changed")); // qmllint disable unqualified
        compare(list.contentY, 60);
        fixture.append_line(win.messages, line("last")); // qmllint disable unqualified
        compare(list.contentY, 30 * (visible_rows + 21) - list.height);
        // Back to fewer than fit: the top.
        fixture.replace_lines(win.messages, [line("alone")]); // qmllint disable unqualified
        compare(list.contentY, 0);
        win.messages = null;
        compare(list.contentY, 0);
    }

    function fixture_lines(count, text) {
        const out = [];
        for (let i = 0; i < count; ++i)
            out.push(line(text + " " + i));
        return out;
    }

    function test_a_thousand_lines() {
        const win = make();
        fixture.fill_lines(win.messages, 1000); // qmllint disable unqualified
        const list = part(win, "message_list");
        compare(list.contentHeight, 30000);
        compare(list.contentY, 30000 - list.height);
        waitForRendering(win.contentItem);
        const row = rows(win)[999];
        compare(row.y, 29970);
        compare(row.text, "[12:00] - desk: line 999");
    }

    // Where the rows are after the lines changed: row i at 30 x i in the list's content with its line's
    // texts, and only the rows in view drawn.
    function verify_rows_in_place(win) {
        const list = part(win, "message_list");
        const shown = rows(win);
        compare(shown.length, win.messages.count);
        const first_in_view = Math.floor(list.contentY / 30);
        const last_in_view = Math.floor((list.contentY + list.height) / 30);
        for (let i = 0; i < shown.length; ++i) {
            const r = win.messages.get(i);
            fuzzyCompare(shown[i].mapToItem(list.contentItem, 0, 0).y, 30 * i, 0.001, "row " + i);
            compare(shown[i].text, "[" + r.time + "] - " + r.sender + ": " + r.message, "row " + i);
            compare(shown[i].visible, i >= first_in_view && i <= last_in_view, "row " + i + " drawn only in view");
        }
    }

    function test_rows_keep_their_places_data() {
        return [
            { tag: "the oldest dropped as new ones come", change: "drop", dropped: 3 },
            { tag: "the list written again without its oldest and with new ones", change: "shift", dropped: 3 },
            { tag: "a line inserted in the middle", change: "insert", dropped: 0 },
            { tag: "a line removed from the middle", change: "remove", dropped: 0 },
            { tag: "the lines numbered from 0 again while dropping", change: "renumber", dropped: 3 },
        ];
    }

    function test_rows_keep_their_places(data) {
        const win = make();
        const list = part(win, "message_list");
        const lines = fixture_lines(40, "line");
        fixture.replace_lines(win.messages, lines); // qmllint disable unqualified
        if (data.change === "renumber") {
            const model = win.messages;
            win.messages = null;
            fixture.pass_lines(model, fixture.renumber_at() - 2); // qmllint disable unqualified
            win.messages = model;
        }
        waitForRendering(win.contentItem);
        verify_rows_in_place(win);
        const before = rows(win);
        const places = before.map(row => row.y);

        if (data.change === "drop" || data.change === "renumber") {
            fixture.drop_front(win.messages, 3); // qmllint disable unqualified
            for (let i = 0; i < 3; ++i)
                fixture.append_line(win.messages, line("new " + i)); // qmllint disable unqualified
        } else if (data.change === "shift") {
            fixture.replace_lines(win.messages, lines.slice(3).concat([line("new 0"), line("new 1"), line("new 2")])); // qmllint disable unqualified
        } else if (data.change === "insert") {
            fixture.replace_lines(win.messages, lines.slice(0, 5).concat([line("inserted")], lines.slice(5))); // qmllint disable unqualified
        } else {
            fixture.replace_lines(win.messages, lines.slice(0, 5).concat(lines.slice(6))); // qmllint disable unqualified
        }
        compare(list.contentY, 30 * win.messages.count - list.height, "the newest at the bottom");
        if (data.change === "renumber")
            compare(win.messages.first_serial, 0, "numbered from 0 again");
        waitForRendering(win.contentItem);
        verify_rows_in_place(win);
        const after = rows(win);
        const last = after[after.length - 1];
        fuzzyCompare(last.mapToItem(list, 0, 0).y + 30, list.height, 0.001, "the newest row's bottom on the list's");
        // The rows of lines kept are the same rows; a drop moved none of them within their layer.
        for (let i = data.dropped; i < 40 && data.change !== "insert" && data.change !== "remove"; ++i) {
            compare(after[i - data.dropped], before[i], "row of line " + i);
            if (data.change === "drop" || data.change === "shift")
                compare(after[i - data.dropped].y, places[i], "row of line " + i + " not moved");
        }
    }

    function test_name_commits_data() {
        return [
            { tag: "Enter commits the typed name", typed: "booth", steps: ["enter"], commits: ["booth"] },
            { tag: "focus loss commits it", typed: "booth", steps: ["leave"], commits: ["booth"] },
            { tag: "Enter then leaving commits twice", typed: "booth", steps: ["enter", "leave"], commits: ["booth", "booth"] },
            { tag: "in and out unchanged commits the name unchanged", typed: "", steps: ["leave"], commits: ["Desk"] },
            { tag: "typing alone commits nothing", typed: "booth", steps: [], commits: [] },
            { tag: "an emptied field commits the empty text", typed: "\b\b\b\b", steps: ["enter"], commits: [""] },
        ];
    }

    function test_name_commits(data) {
        const win = make();
        win.user_name = "Desk";
        const field = part(win, "name_field");
        win.requestActivate();
        tryCompare(win, "active", true, 2000);
        mouseClick(field);
        verify(field.activeFocus);
        field.cursorPosition = field.text.length;
        if (data.typed === "\b\b\b\b") {
            for (let i = 0; i < 4; ++i)
                keyClick(Qt.Key_Backspace);
        } else {
            field.text = "";
            if (data.typed === "")
                field.text = "Desk";
            for (const ch of data.typed)
                keyClick(ch);
        }
        for (const step of data.steps) {
            if (step === "enter")
                keyClick(Qt.Key_Return);
            else
                mouseClick(part(win, "message_input"));
        }
        const committed = calls(win, "name_changed");
        compare(committed.map(c => c.name), data.commits);
        // The window's name follows each commit before the program hears of it.
        for (const c of committed)
            compare(c.user_name_during, c.name);
        if (data.commits.length > 0)
            compare(win.user_name, data.commits[data.commits.length - 1]);
        else
            compare(win.user_name, "Desk");
        if (data.typed === "\b\b\b\b") {
            compare(field.text, "");
            compare(field.placeholderText, "anonymous");
        }
    }

    function test_send_data() {
        return [
            { tag: "the button", how: "click", text: "hello" },
            { tag: "Enter", how: "enter", text: "hello" },
            { tag: "an empty message still raises", how: "click", text: "" },
        ];
    }

    function test_send(data) {
        const win = make();
        win.user_name = "booth";
        win.requestActivate();
        tryCompare(win, "active", true, 2000);
        const input = part(win, "message_input");
        mouseClick(input);
        for (const ch of data.text)
            keyClick(ch);
        compare(win.message_text, data.text);
        if (data.how === "click")
            mouseClick(part(win, "send_button"));
        else
            keyClick(Qt.Key_Return);
        const sent = calls(win, "send_chat");
        compare(sent.length, 1);
        compare([sent[0].recipient, sent[0].name, sent[0].message], ["Everyone", "booth", data.text]);
        compare(sent[0].field_during, data.text, "the field is emptied only after the handler returned");
        compare(win.message_text, "");
        compare(input.text, "");
    }

    function test_a_name_not_yet_committed_is_not_sent() {
        const win = make();
        win.user_name = "old";
        win.requestActivate();
        tryCompare(win, "active", true, 2000);
        const field = part(win, "name_field");
        field.text = "new";
        win.message_text = "hi";
        part(win, "chat_panel").send_message();
        compare(calls(win, "send_chat")[0].name, "old");
    }

    function test_an_empty_recipient_list_sends_the_empty_recipient() {
        const win = make();
        fixture.replace_recipients(win.recipients, []); // qmllint disable unqualified
        compare(part(win, "recipient_selector").current_text, "");
        win.message_text = "anyone?";
        part(win, "chat_panel").send_message();
        compare(calls(win, "send_chat")[0].recipient, "");
        win.recipients = null;
        part(win, "chat_panel").send_message();
        compare(calls(win, "send_chat")[1].recipient, "");
    }

    function test_the_chosen_recipient_is_kept_by_its_text() {
        const win = make();
        const selector = part(win, "recipient_selector");
        compare(selector.current_text, "Everyone");
        compare(selector.option_count, 1);
        fixture.replace_recipients(win.recipients, ["Everyone", "10.0.0.5", "Local"]); // qmllint disable unqualified
        compare(selector.current_text, "Everyone");
        selector.open_list();
        waitForRendering(win.contentItem);
        selector.pick(1);
        compare(selector.current_text, "10.0.0.5");
        fixture.replace_recipients(win.recipients, ["Everyone", "Local", "10.0.0.5"]); // qmllint disable unqualified
        compare(selector.current_text, "10.0.0.5");
        compare(selector.current_index, 2);
        win.message_text = "private";
        part(win, "chat_panel").send_message();
        compare(calls(win, "send_chat")[0].recipient, "10.0.0.5");
        fixture.replace_recipients(win.recipients, ["Everyone", "Local"]); // qmllint disable unqualified
        compare(selector.current_text, "Everyone");
        compare(selector.current_index, 0);
        // Once back on "Everyone", a returning source is not chosen again by itself.
        fixture.replace_recipients(win.recipients, ["Everyone", "10.0.0.5", "Local"]); // qmllint disable unqualified
        compare(selector.current_text, "Everyone");
        // A list without "Everyone" (never the program's) shows it and sends to everyone.
        selector.pick(2);
        fixture.replace_recipients(win.recipients, ["10.0.0.6"]); // qmllint disable unqualified
        compare(selector.current_text, "Everyone");
        win.message_text = "x";
        part(win, "chat_panel").send_message();
        compare(calls(win, "send_chat")[1].recipient, "");
    }

    // Senders and messages come off the network: markup shows as typed and nothing is fetched.
    function test_markup_in_a_line_shows_literally() {
        const win = make();
        const port = fixture.listen(); // qmllint disable unqualified
        verify(port > 0);
        const hostile = "<b>x</b><img src=\"http://127.0.0.1:" + port + "/\">";
        fixture.append_line(win.messages, line(hostile, "<a href=\"http://127.0.0.1:" + port + "/\">desk</a>")); // qmllint disable unqualified
        waitForRendering(win.contentItem);
        const row = rows(win)[0];
        compare(row.textFormat, Text.PlainText);
        compare(row.text, "[12:00] - <a href=\"http://127.0.0.1:" + port + "/\">desk</a>: " + hostile);
        wait(300);
        waitForRendering(win.contentItem);
        compare(fixture.connections(), 0, "nothing connected to the listener"); // qmllint disable unqualified
        for (const name of ["to_label", "name_label"])
            compare(part(win, name).textFormat, Text.PlainText, name);
    }

    function test_a_set_value_replaces_the_message_text_only() {
        const win = make();
        win.user_name = "booth";
        const input = part(win, "message_input");
        verify(fixture.set_accessible_value(input, "from a reader")); // qmllint disable unqualified
        compare(win.message_text, "from a reader");
        compare(win.user_name, "booth");
        compare(win.backend.calls.length, 0, "nothing sent or committed");
    }
}
