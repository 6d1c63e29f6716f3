// FeedbackWindow: its fixed layout and colours, the Submit routine with its flash and hide (the timers
// fired by the test), a refused form kept, Return doing nothing, the download clicks and what assistive
// technology sees.
import QtQuick
import QtTest
import Quillmarsh.FeedbackWindow
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "FeedbackWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        FeedbackWindow {
            visible: true
        }
    }

    // A window as the program makes it, its backend posting into the fixture's queue.
    function make() {
        const win = createTemporaryObject(window_component, test_case);
        verify(win !== null);
        verify(fixture.attach_backend(win), "the root signals reach the backend's slots"); // qmllint disable unqualified
        fixture.take_posted(); // qmllint disable unqualified
        waitForRendering(win.contentItem);
        return win;
    }

    function part(win, name) {
        const item = findChild(win.contentItem, name);
        verify(item !== null, name);
        return item;
    }

    function posted() {
        return fixture.take_posted(); // qmllint disable unqualified
    }

    // [x, y, width, height] of an item in the window.
    function rect_in_window(item) {
        const at = item.mapToItem(null, 0, 0);
        const r = v => Math.round(v * 1000) / 1000;
        return [r(at.x), r(at.y), r(item.width), r(item.height)];
    }

    function click_submit(win) {
        mouseClick(part(win, "submit_button"));
    }

    function type_form(win, message, email) {
        part(win, "message_input").text = message;
        part(win, "email_input").text = email;
    }

    function test_layout_and_colours() {
        const win = make();
        compare(win.title, "Feedback");
        compare([win.width, win.height], [400, 350]);
        compare([win.minimumWidth, win.maximumWidth, win.minimumHeight, win.maximumHeight], [400, 400, 350, 350]);
        compare(win.color, Qt.color("#1c1c1c"));
        compare(rect_in_window(part(win, "feedback_form")), [8, 8, 384, 292]);
        const support = part(win, "support_button");
        compare(rect_in_window(support), [8, 310, 384, 32]);
        compare([support.text, support.background], ["Launch Support Client", Qt.color("#464696")]);
        compare(part(win, "form_panel").color, Qt.color("#f2141414"));

        const title = part(win, "title_label");
        const message_box = part(win, "message_box");
        const label = part(win, "email_label");
        const email_box = part(win, "email_box");
        const submit = part(win, "submit_button");
        const cells = [title, message_box, label, email_box, submit].map(rect_in_window);
        // The column: 364 wide from x 18 (the form's 8 and its padding of 10), 10 apart, 10 from the ends.
        for (const r of cells)
            compare([r[0], r[2]], [18, 364]);
        compare(cells[0][1], 18);
        for (let i = 1; i < cells.length; ++i)
            fuzzyCompare(cells[i][1], cells[i - 1][1] + cells[i - 1][3] + 10, 0.001);
        fuzzyCompare(cells[4][1] + cells[4][3], 8 + 292 - 10, 0.001);
        fuzzyCompare(cells[3][3], 23.2, 0.001);
        compare([title.text, title.font.pixelSize, title.color], ["Feedback", 20, Qt.color("#ffffff")]);
        compare([label.text, label.font.pixelSize, label.color], ["Email", 14, Qt.color("#ffffff")]);
        fuzzyCompare(cells[0][3], title.implicitHeight, 0.001);
        fuzzyCompare(cells[2][3], label.implicitHeight, 0.001);
        // The message box and Submit share what is left equally.
        fuzzyCompare(cells[1][3], cells[4][3], 0.001);
        fuzzyCompare(cells[1][3] + cells[4][3], 232 - 23.2 - title.implicitHeight - label.implicitHeight, 0.001);
        compare([message_box.color, email_box.color], [Qt.color("#282828"), Qt.color("#282828")]);
        compare([submit.text, submit.background], ["Submit", Qt.color("#464646")]);

        const message = part(win, "message_input");
        fuzzyCompare(message.x, message_box.width * 0.01, 0.001);
        fuzzyCompare(message.y, message_box.height * 0.05, 0.001);
        fuzzyCompare(message.width, message_box.width * 0.98, 0.001);
        fuzzyCompare(message.height, message_box.height * 0.9, 0.001);
        compare([message.font.pixelSize, message.color, message.text], [15, Qt.color("#ffffff"), ""]);
        compare(message.verticalAlignment, TextInput.AlignTop);
        const email = part(win, "email_input");
        compare([email.y, email.height], [0, email_box.height]);
        fuzzyCompare(email.x, email_box.width * 0.01, 0.001);
        compare([email.font.pixelSize, email.color, email.verticalAlignment],
                [15, Qt.color("#ffffff"), TextInput.AlignVCenter]);
        for (const field of [message, email])
            compare([field.enabled, field.readOnly, field.selectedTextColor], [true, false, Qt.color("#000000")]);
        // Neither timer runs before the first Submit.
        compare([win.flash_timer.running, win.close_timer.running, win.submit_flash], [false, false, false]);
        compare([win.flash_timer.interval, win.close_timer.interval], [600, 2000]);
    }

    function test_submit_flashes_empties_and_hides_once() {
        const win = make();
        let hides = 0;
        win.hide_window.connect(() => ++hides);
        type_form(win, "a\nb \"c\" ", " me@example.org");
        click_submit(win);
        compare(posted(), [{ command: "submit", message: "a\nb \"c\" ", email: " me@example.org" }]);
        compare([part(win, "message_input").text, part(win, "email_input").text], ["", ""]);
        compare([win.submit_flash, win.flash_timer.running, win.close_timer.running], [true, true, true]);
        const submit = part(win, "submit_button");
        compare(submit.background, Qt.color("#00ff64"));

        // A second Submit 300 ms later raises the two empty texts, which are refused: nothing restarts.
        wait(300);
        click_submit(win);
        compare(posted(), []);
        compare([win.submit_flash, win.close_timer.running], [true, true]);

        // The flash ends when its timer fires; the colour goes back over 600 ms.
        win.flash_timer.triggered();
        compare([win.submit_flash, win.flash_timer.running], [false, false]);
        wait(150);
        verify(!Qt.colorEqual(submit.background, "#00ff64") && !Qt.colorEqual(submit.background, "#464646"),
               "half-way: " + submit.background);
        tryCompare(submit, "background", Qt.color("#464646"), 1500);

        // The hide 2,000 ms after the first Submit: the timer fires once and the window goes.
        compare(hides, 0);
        win.close_timer.stop();
        win.close_timer.triggered();
        compare(hides, 1);
        verify(!win.visible);

        // Opened again, it stays open: nothing is armed any more.
        win.visible = true;
        compare(win.close_timer.running, false);
        wait(50);
        verify(win.visible);
        compare(hides, 1);
    }

    function test_a_hide_before_the_timer_is_harmless() {
        const win = make();
        type_form(win, "hello", "");
        click_submit(win);
        compare(posted().length, 1);
        win.visible = false;
        win.close_timer.stop();
        win.close_timer.triggered();
        verify(!win.visible);
        // Opened while armed, a window still hides when the timer fires.
        win.visible = true;
        type_form(win, "again", "");
        click_submit(win);
        compare(posted().length, 1);
        verify(win.close_timer.running);
        win.close_timer.stop();
        win.close_timer.triggered();
        verify(!win.visible);
    }

    function test_a_refused_form_keeps_its_texts_and_the_window() {
        const cases = [
            { tag: "message of spaces", message: "   \t", email: "" },
            { tag: "e-mail without an at sign", message: "hello", email: "me.example.org" },
            { tag: "nothing typed", message: "", email: "" },
        ];
        for (const c of cases) {
            const win = make();
            type_form(win, c.message, c.email);
            click_submit(win);
            compare(posted(), [], c.tag);
            compare([part(win, "message_input").text, part(win, "email_input").text], [c.message, c.email], c.tag);
            compare([win.submit_flash, win.close_timer.running, win.visible], [false, false, true], c.tag);
            compare(part(win, "submit_button").background, Qt.color("#464646"), c.tag);
        }
    }

    function test_return_does_nothing() {
        const win = make();
        for (const name of ["message_input", "email_input"]) {
            const field = part(win, name);
            field.forceActiveFocus();
            keyClick(Qt.Key_A);
            keyClick(Qt.Key_Return);
            keyClick(Qt.Key_Enter);
            compare(field.text, "a", name);
        }
        compare(posted(), []);
        compare([win.submit_flash, win.close_timer.running], [false, false]);
    }

    function test_each_support_click_asks_for_the_download() {
        const win = make();
        const button = part(win, "support_button");
        for (let i = 0; i < 3; ++i)
            mouseClick(button);
        compare(posted(), [{ command: "download" }, { command: "download" }, { command: "download" }]);
        compare([win.submit_flash, win.close_timer.running, win.visible], [false, false, true]);
    }

    function test_what_assistive_technology_sees() {
        const win = make();
        for (const [name, text] of [["title_label", "Feedback"], ["email_label", "Email"]]) {
            const label = part(win, name);
            compare([label.Accessible.role, label.Accessible.name], [Accessible.StaticText, text]);
        }
        const message = part(win, "message_input");
        compare(message.Accessible.role, Accessible.EditableText);
        verify(fixture.set_accessible_value(message, "typed by a reader")); // qmllint disable unqualified
        compare(message.text, "typed by a reader");
        const email = part(win, "email_input");
        verify(fixture.set_accessible_value(email, "me@example.org")); // qmllint disable unqualified
        click_submit(win);
        compare(posted(), [{ command: "submit", message: "typed by a reader", email: "me@example.org" }]);
    }
}
