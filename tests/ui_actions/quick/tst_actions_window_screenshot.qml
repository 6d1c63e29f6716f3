// The Actions window as drawn at 500 x 350 after a show at 09:30:42: saved to the test output folder as
// actions_window.png, checked pixel by pixel and read back by text recognition.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.ActionsWindow

TestCase {
    id: test_case
    name: "ActionsWindowScreenshot"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        ActionsWindow {
            visible: true
        }
    }

    function test_screenshot() {
        const win = createTemporaryObject(window_component, test_case, {
            width: 500, height: 350,
            export_start: fixture.record(2026, 3, 14, 5, 30, 42), // qmllint disable unqualified
            export_end: fixture.record(2026, 3, 14, 9, 30, 42) // qmllint disable unqualified
        });
        WindowGlobals.popups.attach_to(win.contentItem);
        waitForRendering(win.contentItem);
        const image = grabImage(win.contentItem);
        const path = fixture.output_path("actions_window.png"); // qmllint disable unqualified
        image.save(path);
        compare([image.width, image.height], [500, 350]);
        const pixel = (x, y) => String(image.pixel(Math.floor(x), Math.floor(y)));
        const centre_of = (name, dx, dy) => {
            const item = findChild(win.contentItem, name);
            const at = item.mapToItem(null, 0, 0);
            return [at.x + (dx === undefined ? item.width / 2 : dx), at.y + (dy === undefined ? item.height / 2 : dy)];
        };

        // The background around and between the parts.
        for (const [x, y] of [[4, 4], [20, 200], [490, 340], [250, 22]])
            compare(pixel(x, y), "#1c1c1c", "background at " + x + ", " + y);
        // The separators, full width.
        for (const name of ["separator_a", "separator_b"]) {
            const [, y] = centre_of(name, 0, 0);
            for (const x of [28, 250, 471])
                compare(pixel(x, y), "#5a5a5a", name + " at " + x);
            compare(pixel(27, y), "#1c1c1c", name + " starts at 28");
            compare(pixel(472, y), "#1c1c1c", name + " ends at 472");
        }
        // The fields' faces beside their texts, and the buttons' faces inside their borders.
        for (const name of ["start_field", "end_field"]) {
            const [x, y] = centre_of(name, 3, 3);
            compare(pixel(x, y), "#141414", name);
        }
        for (const name of ["export_button", "clear_history_button", "clear_cache_button"]) {
            const [x, y] = centre_of(name, 4, 4);
            compare(pixel(x, y), "#1f1f1f", name + " face");
            const [bx, by] = centre_of(name, 0, 10);
            compare(pixel(bx, by), "#646464", name + " border");
        }
        // The sub-titles drawn in #b4b4b4 somewhere over their text.
        for (const name of ["export_title"]) {
            const item = findChild(win.contentItem, name);
            const at = item.mapToItem(null, 0, 0);
            let grey = 0;
            for (let x = at.x; x < at.x + item.width; ++x) {
                for (let y = at.y; y < at.y + item.height; ++y)
                    grey += pixel(x, y) === "#b4b4b4" ? 1 : 0;
            }
            verify(grey > 5, name + " in #b4b4b4: " + grey + " pixels");
        }

        const text = fixture.read_text(path); // qmllint disable unqualified
        if (text === undefined)
            skip("tesseract is not available (tesseract-ocr)");
        for (const words of ["Track History", "Clear Cache"])
            verify(text.indexOf(words) >= 0, "read: " + text);
    }
}
