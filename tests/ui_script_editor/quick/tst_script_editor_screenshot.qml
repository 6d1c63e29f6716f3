// The script editor as drawn with 40 lines of Lua, unfocused (the coloured view) and focused (the
// editor's plain text): saved to the test output folder as script_editor_unfocused.png and
// script_editor_focused.png; each line's glyphs cover the same box in both within 1 px, and the coloured
// view draws comments in #6a9955 and keywords in #d676ff.
import QtQuick
import QtTest
import Quillmarsh.ScriptEditorWindow

TestCase {
    id: test_case
    name: "ScriptEditorScreenshot"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        ScriptEditorWindow {}
    }

    function script() {
        const lines = [];
        for (let i = 0; i < 40; ++i) {
            if (i % 4 === 0)
                lines.push("-- step " + i + ": the cue's lights");
            else if (i % 4 === 1)
                lines.push("local level_" + i + " = " + (i * 3) + " -- " + "x".repeat(i % 7));
            else if (i % 4 === 2)
                lines.push("    if level_" + (i - 1) + " > 10 then sendOSC(\"/go\", " + i + ") end");
            else
                lines.push("function onBeat(deck, beat, bpm) return beat end");
        }
        return lines.join("\n");
    }

    // The box [left, top, right, bottom] of the pixels that are not the background in each line's band.
    function line_boxes(image, origin, line_height, lines, width) {
        const boxes = [];
        for (let line = 0; line < lines; ++line) {
            let left = -1, right = -1, top = -1, bottom = -1;
            const y0 = Math.floor(origin.y + line * line_height);
            for (let y = y0; y < y0 + Math.floor(line_height); ++y) {
                for (let x = Math.floor(origin.x); x < Math.floor(origin.x) + width; ++x) {
                    if (String(image.pixel(x, y)) === "#1e1e1e")
                        continue;
                    left = left < 0 ? x : Math.min(left, x);
                    right = Math.max(right, x);
                    top = top < 0 ? y : Math.min(top, y);
                    bottom = Math.max(bottom, y);
                }
            }
            boxes.push([left, top, right, bottom]);
        }
        return boxes;
    }

    function has_colour(image, origin, line_height, line, width, colour) {
        const y0 = Math.floor(origin.y + line * line_height);
        for (let y = y0; y < y0 + Math.floor(line_height); ++y)
            for (let x = Math.floor(origin.x); x < Math.floor(origin.x) + width; ++x)
                if (String(image.pixel(x, y)) === colour)
                    return true;
        return false;
    }

    function test_forty_lines_line_up_focused_and_unfocused() {
        const win = createTemporaryObject(window_component, test_case);
        verify(fixture.attach_backend(win)); // qmllint disable unqualified
        verify(fixture.save(-1, script())); // qmllint disable unqualified
        fixture.open(-1, "", "Global Script", ""); // qmllint disable unqualified
        win.width = 800;
        win.height = 1100;
        const editor = findChild(win.contentItem, "editor");
        const view = findChild(win.contentItem, "highlighted_view");
        verify(win.highlighted_source.length > 0);
        waitForRendering(win.contentItem);
        const origin = editor.mapToItem(win.contentItem, 0, 0);
        const line_height = editor.contentHeight / 40;
        const band = 760;
        verify(origin.y + 40 * line_height < 1100 * 0.85, "all 40 lines are shown");

        const unfocused = grabImage(win.contentItem);
        unfocused.save(fixture.output_path("script_editor_unfocused.png")); // qmllint disable unqualified
        verify(view.visible);
        editor.forceActiveFocus();
        tryVerify(() => editor.activeFocus);
        editor.cursorPosition = 0;
        editor.cursorVisible = false;
        waitForRendering(win.contentItem);
        const focused = grabImage(win.contentItem);
        focused.save(fixture.output_path("script_editor_focused.png")); // qmllint disable unqualified

        const coloured = line_boxes(unfocused, origin, line_height, 40, band);
        const plain = line_boxes(focused, origin, line_height, 40, band);
        for (let line = 0; line < 40; ++line) {
            verify(coloured[line][0] >= 0, "line " + line + " drawn coloured");
            verify(plain[line][0] >= 0, "line " + line + " drawn plain");
            for (let k = 0; k < 4; ++k)
                verify(Math.abs(coloured[line][k] - plain[line][k]) <= 1,
                       "line " + line + ": coloured " + coloured[line] + ", plain " + plain[line]);
        }
        verify(has_colour(unfocused, origin, line_height, 0, band, "#6a9955"), "a comment in #6a9955");
        verify(has_colour(unfocused, origin, line_height, 3, band, "#d676ff"), "a keyword in #d676ff");
        verify(!has_colour(focused, origin, line_height, 3, band, "#d676ff"), "the plain text is not coloured");
    }

    function test_first_unfocused_frame_of_ten_thousand_lines() {
        const win = createTemporaryObject(window_component, test_case);
        verify(fixture.attach_backend(win)); // qmllint disable unqualified
        const lines = [];
        for (let i = 0; i < 10000; ++i)
            lines.push(i % 2 ? "local x" + i + " = " + i + " -- note" : "if x then sendOSC(\"/a\", 1) end");
        verify(fixture.save(-1, lines.join("\n"))); // qmllint disable unqualified
        const started = Date.now();
        fixture.open(-1, "", "Global Script", ""); // qmllint disable unqualified
        waitForRendering(win.contentItem);
        const took = Date.now() - started;
        console.log("first unfocused frame of 10,000 lines: " + took + " ms (opening, colouring, drawing)");
        verify(win.highlighted_source.length > 0);
    }
}
