// ScriptEditorWindow over a real script manager on a temporary project.ods: the global script with
// nothing stored, the compile check of every keystroke, the stored broken script, the switch and the
// close that save, the failed save that keeps window and text, the status lines, Tab, cursor following,
// the focus's colouring request and the frame's geometry.
import QtQuick
import QtTest
import Quillmarsh.ScriptEditorWindow

TestCase {
    id: test_case
    name: "ScriptEditorWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        ScriptEditorWindow {}
    }

    SignalSpy {
        id: edited_spy
        signalName: "text_edited"
    }
    SignalSpy {
        id: highlight_spy
        signalName: "highlight"
    }
    SignalSpy {
        id: tab_spy
        signalName: "tab_pressed"
    }

    function make(props) {
        const win = createTemporaryObject(window_component, test_case, props || {});
        verify(win !== null);
        verify(fixture.attach_backend(win), "the root signals reach the backend's slots"); // qmllint disable unqualified
        edited_spy.target = win;
        highlight_spy.target = win;
        tab_spy.target = win;
        tab_spy.clear();
        edited_spy.clear();
        highlight_spy.clear();
        return win;
    }

    function part(win, name) {
        const item = findChild(win.contentItem, name);
        verify(item !== null, name);
        return item;
    }

    function open_global(win) {
        fixture.open(-1, "", "Global Script", "-- the template"); // qmllint disable unqualified
        waitForRendering(win.contentItem);
    }

    function pixel(win, x, y) {
        const image = grabImage(win.contentItem);
        return String(image.pixel(Math.floor(x), Math.floor(y)));
    }

    function focus_editor(win) {
        const editor = part(win, "editor");
        editor.forceActiveFocus();
        tryVerify(() => editor.activeFocus);
        return editor;
    }

    // A spy's arguments of one call as a plain array.
    function args(spy, i) {
        const out = [];
        for (let k = 0; k < spy.signalArguments[i].length; ++k)
            out.push(spy.signalArguments[i][k]);
        return out;
    }

    function type_text(text) {
        for (const ch of text)
            keyClick(ch);
    }

    function test_global_script_with_nothing_stored() {
        const win = make();
        open_global(win);
        verify(win.visible);
        compare(win.title, "Script Editor -  : Global Script");
        compare(win.editor_text, "");
        compare(win.placeholder_text, "-- the template");
        verify(win.compile_ok);
        compare(win.compile_error, "");
        compare(part(win, "ScriptEditorPartA").item, null);
        compare(part(win, "ScriptEditorPartB").item, null);
        const placeholder = part(win, "placeholder");
        verify(placeholder.visible);
        compare(String(placeholder.color), "#787878");
        compare(pixel(win, 5, 5), "#1e1e1e", "the background");
        // Some pixel of the placeholder's first line is drawn in its grey.
        const image = grabImage(win.contentItem);
        const at = placeholder.mapToItem(win.contentItem, 0, 0);
        let grey = false;
        for (let x = 0; x < 120 && !grey; ++x)
            for (let y = 0; y < 18 && !grey; ++y)
                grey = String(image.pixel(Math.floor(at.x) + x, Math.floor(at.y) + y)) === "#787878";
        verify(grey, "the template drawn in #787878");
        // Clicking into the empty editor hides the placeholder.
        focus_editor(win);
        verify(!placeholder.visible);
    }

    function test_every_keystroke_is_checked() {
        const win = make();
        open_global(win);
        focus_editor(win);
        type_text("if x then");
        compare(edited_spy.count, 9);
        compare(args(edited_spy, 0), ["i", -1, ""]);
        verify(!win.compile_ok);
        verify(win.compile_error.indexOf("'end' expected") >= 0, win.compile_error);
        waitForRendering(win.contentItem);
        compare(pixel(win, 5, 5), "#460000");
        const red = part(win, "ScriptEditorPartA");
        verify(red.item !== null);
        compare(red.item.text, win.compile_error);
        compare(String(red.item.color), "#ff0000");
        type_text(" end");
        verify(win.compile_ok);
        compare(win.compile_error, "");
        compare(red.item, null);
        waitForRendering(win.contentItem);
        compare(pixel(win, 5, 5), "#1e1e1e");
    }

    function test_stored_broken_script_opens_with_its_error() {
        const win = make();
        verify(fixture.save(12, "if x then")); // qmllint disable unqualified
        fixture.open(12, "Song", "Drop", "-- cue template"); // qmllint disable unqualified
        compare(win.title, "Script Editor - Song : Drop");
        compare(win.editor_text, "if x then");
        compare(win.script_source, "if x then");
        compare(win.placeholder_text, "");
        verify(!win.compile_ok);
        verify(win.compile_error.indexOf("'end' expected") >= 0);
        verify(win.highlighted_source.indexOf("#d676ff") >= 0, "the opening coloured the source");
        compare(edited_spy.count, 0, "a loaded text is no edit");
    }

    function test_switch_and_close_save() {
        const win = make();
        fixture.open(1, "A", "One", ""); // qmllint disable unqualified
        waitForRendering(win.contentItem);
        focus_editor(win);
        type_text("x = 1");
        // The same id only raises: the unsaved text stays.
        fixture.open(1, "A", "One", ""); // qmllint disable unqualified
        compare(win.editor_text, "x = 1");
        compare(fixture.stored(1), undefined); // qmllint disable unqualified
        // Another script saves the old text under the old id first.
        fixture.open(2, "B", "Two", ""); // qmllint disable unqualified
        compare(fixture.stored(1), "x = 1"); // qmllint disable unqualified
        compare(win.script_id, 2);
        compare(win.editor_text, "");
        waitForRendering(win.contentItem);
        focus_editor(win);
        type_text("y = 2");
        verify(fixture.close()); // qmllint disable unqualified
        verify(!win.visible);
        compare(fixture.stored(2), "y = 2"); // qmllint disable unqualified
    }

    function test_failed_save_keeps_window_and_text() {
        const win = make();
        open_global(win);
        focus_editor(win);
        type_text("x = 3");
        const folder = fixture.break_project(); // qmllint disable unqualified
        verify(!fixture.close()); // qmllint disable unqualified
        verify(win.visible);
        compare(win.editor_text, "x = 3");
        verify(!win.compile_ok);
        verify(win.compile_error.indexOf(folder) >= 0, win.compile_error);
        verify(part(win, "ScriptEditorPartA").item !== null);
        // The root's close_window takes the same path.
        win.close_window();
        verify(win.visible);
    }

    function test_status_lines() {
        const win = make({ width: 800, height: 600 });
        open_global(win);
        // Through the program's sink: a line for another id never reaches the window.
        fixture.status_line(-1, "[09:05:03] boom"); // qmllint disable unqualified
        fixture.status_line(7, "[09:05:04] other"); // qmllint disable unqualified
        const orange = part(win, "ScriptEditorPartB");
        tryVerify(() => orange.item !== null);
        wait(50);
        compare(win.last_run_error, "[09:05:03] boom");
        compare(orange.item.text, "Last run failed [09:05:03] boom");
        compare(String(orange.item.color), "#ff9600");
        tryCompare(orange, "y", 4, 1000, "alone, 4 px below the top of the status area");
        win.compile_error = "cue_1.lua:1: broken";
        win.compile_ok = false;
        const red = part(win, "ScriptEditorPartA");
        tryCompare(red, "y", 4);
        tryVerify(() => orange.y === red.y + red.height + 4, 1000, "4 px under the red line");
        compare(red.item.Accessible.name, "cue_1.lua:1: broken");
        compare(orange.item.Accessible.name, "Last run failed [09:05:03] boom");
        // A successful check leaves the last-run line.
        win.compile_error = "";
        verify(orange.item !== null);
        tryCompare(orange, "y", 4);
    }

    function test_tab_inserts_four_spaces() {
        const win = make();
        open_global(win);
        const editor = focus_editor(win);
        keyClick("x");
        editor.cursorPosition = 0;
        edited_spy.clear();
        keyClick(Qt.Key_Tab);
        compare(win.editor_text, "    x");
        compare(editor.cursorPosition, 4);
        compare(editor.selectedText, "");
        verify(editor.activeFocus, "the focus stays in the editor");
        compare(edited_spy.count, 1);
        compare(args(edited_spy, 0), ["    x", -1, ""]);
        // Past a two- and a three-byte character: the cursor lands right after the spaces.
        win.load_editor_text("\u00e9\u2211");
        editor.cursorPosition = 2;
        keyClick(Qt.Key_Tab);
        compare(win.editor_text, "\u00e9\u2211    ");
        compare(editor.cursorPosition, 6);
        compare(tab_spy.count, 2);
        // Shift+Tab is the editor's own.
        keyClick(Qt.Key_Tab, Qt.ShiftModifier);
        keyClick(Qt.Key_Backtab, Qt.ShiftModifier);
        compare(tab_spy.count, 2, "Shift+Tab is not taken");
    }

    function test_pasted_tab_is_not_taken() {
        const win = make();
        open_global(win);
        const editor = focus_editor(win);
        editor.insert(0, "a\tb");
        compare(tab_spy.count, 0);
        compare(win.editor_text, "a\tb", "a text holding a tab reaches the editor unchanged");
    }

    function test_place_cursor_clamps() {
        const win = make();
        open_global(win);
        const editor = part(win, "editor");
        win.load_editor_text("abc");
        win.place_cursor(99);
        compare(editor.cursorPosition, 3);
        win.place_cursor(-2);
        compare(editor.cursorPosition, 0);
        compare(editor.selectedText, "");
    }

    function test_cursor_following() {
        const win = make({ width: 700, height: 500 });
        open_global(win);
        const editor = focus_editor(win);
        const area = part(win, "scroll_area");
        // Short text: the viewport is the visible area and nothing scrolls.
        win.load_editor_text("short");
        compare(area.contentWidth, area.width);
        compare(area.contentHeight, area.height);
        editor.cursorPosition = 5;
        compare(area.contentX, 0);
        compare(area.contentY, 0);

        let lines = [];
        for (let i = 0; i < 80; ++i)
            lines.push("line " + i);
        win.load_editor_text(lines.join("\n"));
        editor.cursorPosition = 0;
        // Down past the last visible line: the cursor 36 px above the bottom edge.
        for (let i = 0; i < 40; ++i)
            keyClick(Qt.Key_Down);
        const r = editor.cursorRectangle;
        verify(area.contentY > 0);
        fuzzyCompare(r.y - area.contentY, area.height - 36, 0.5);
        // Up above the first visible line: 12 px below the top edge.
        const top_line = Math.floor(area.contentY / r.height);
        for (let i = 0; i < 40 - top_line + 20 && area.contentY > 0; ++i) {
            keyClick(Qt.Key_Up);
            if (editor.cursorRectangle.y - area.contentY < 12 + r.height)
                break;
        }
        keyClick(Qt.Key_Up);
        if (area.contentY > 0)
            fuzzyCompare(editor.cursorRectangle.y - area.contentY, 12, 0.5);
        verify(area.contentY >= 0 && area.contentY <= area.contentHeight - area.height);

        // A long line's end: 12 px inside the right edge; Home scrolls back.
        win.load_editor_text("x".repeat(300));
        editor.cursorPosition = 300;
        verify(area.contentX > 0);
        fuzzyCompare(editor.cursorRectangle.x - area.contentX, area.width - 12, 0.5);
        keyClick(Qt.Key_Home);
        compare(area.contentX, 0);
    }

    function test_focus_loss_asks_for_colouring() {
        const win = make();
        open_global(win);
        const editor = focus_editor(win);
        type_text("-- note");
        highlight_spy.clear();
        editor.focus = false;
        tryVerify(() => !editor.activeFocus);
        compare(highlight_spy.count, 1);
        compare(args(highlight_spy, 0), ["-- note"]);
        verify(win.highlighted_source.indexOf("#6a9955") >= 0, win.highlighted_source);
        verify(part(win, "highlighted_view").visible);
        compare(String(editor.color), "#00000000");
        // An equal script_source write raises nothing.
        win.script_source = "a = 1";
        highlight_spy.clear();
        win.script_source = "a = 1";
        compare(highlight_spy.count, 0);
    }

    function test_frame_geometry() {
        const win = make();
        open_global(win);
        win.width = 800;
        win.height = 600;
        const background = part(win, "background");
        const box = part(win, "editor_box");
        const frame = part(win, "editor_frame");
        const status = part(win, "status_area");
        waitForRendering(win.contentItem);
        compare(box.mapToItem(background, 0, 0).x, 10);
        compare(box.mapToItem(background, 0, 0).y, 10);
        compare(box.width, 780);
        compare(status.mapToItem(background, 0, 0).x, 10);
        fuzzyCompare(status.mapToItem(background, 0, 0).y, 10 + box.height, 0.001);
        compare(status.width, 780);
        fuzzyCompare(frame.width, 756.6, 0.001);
        fuzzyCompare(frame.x, 11.7, 0.001);
        fuzzyCompare(status.height, (600 - 20) * 0.15, 0.001);
        compare(box.height + status.height, 580);
        // Window 491 high: inner 471, the status area its 15 % on whole pixels (71), the box 400: the frame
        // 388 high at 6.
        win.height = 491;
        tryCompare(box, "height", 400, 1000, "the box takes what the status area leaves");
        fuzzyCompare(status.height, 71, 0.5);
        fuzzyCompare(frame.height, 388, 0.001);
        fuzzyCompare(frame.y, 6, 0.001);
    }

    function test_accessible_set_value_edits_as_typing() {
        const win = make();
        open_global(win);
        const editor = part(win, "editor");
        compare(editor.Accessible.name, "");
        if (fixture.set_accessible_value(editor, "if x then")) { // qmllint disable unqualified
            compare(win.editor_text, "if x then");
            verify(!win.compile_ok);
        }
    }
}
