// The setlist window as drawn: 600 x 400 with 25 entries, with the clear question open, and with a filter
// row and a row's menu open; saved to the test output folder as setlist_window.png and
// setlist_row_menu.png and checked pixel by pixel.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.SetlistWindow

TestCase {
    id: test_case
    name: "SetlistWindowScreenshot"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        SetlistWindow {
            visible: true
        }
    }

    function records() {
        const list = [];
        for (let i = 0; i < 25; ++i)
            list.push({ title: "Song " + (i + 1), hours: "00", minutes: String(10 + i), seconds: "00", frames: "00", index: i });
        return list;
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
    }

    function test_screenshot() {
        const win = createTemporaryObject(window_component, test_case,
                                          { width: 600, height: 400, setlist_rows: fixture.make_rows(records()) }); // qmllint disable unqualified
        WindowGlobals.popups.attach_to(win.contentItem);
        waitForRendering(win.contentItem);
        const clear = findChild(win.contentItem, "clear_button");
        mouseClick(clear, clear.width / 2, clear.height / 2);
        const question = WindowGlobals.popups.item(win.confirm_popup);
        verify(question !== null);
        waitForRendering(win.contentItem);
        const image = grabImage(win.contentItem);
        const saved = fixture.output_path("setlist_window.png"); // qmllint disable unqualified
        image.save(saved);
        compare([image.width, image.height], [600, 400]);
        const pixel = (x, y) => String(image.pixel(Math.floor(x), Math.floor(y)));

        compare(pixel(300, 5), "#1c1c1c", "the top band");
        compare(pixel(300, 25), "#1c1c1c", "the wide gap");
        compare(pixel(350, 47), "#141414", "the header");
        compare(pixel(300, 45 + 39), "#646464", "the header's bottom line");
        compare(pixel(361, 60), "#646464", "a header separator");
        compare(pixel(590, 45 + 40 + 20), "#323232", "a row beside the question");
        compare(pixel(590, 45 + 40 + 39), "#646464", "a row's bottom line");
        compare(pixel(1, 45 + 40 + 3), "#464646", "a row's filter cell");
        compare(pixel(15, 45 + 40 + 11), "#c8c8c8", "the funnel's top edge");
        compare(pixel(15, 45 + 40 + 20), "#464646", "inside the funnel");

        const panel = findChild(question, "dialog_panel");
        const corner = panel.mapToItem(null, 0, 0);
        compare([corner.x, corner.y], [200, 155]);
        for (const [x, y] of [[200, 155], [201, 200], [399, 200], [300, 254]])
            compare(pixel(x, y), "#646464", "border at " + x + ", " + y);
        for (const [x, y] of [[205, 160], [210, 250], [395, 160]])
            compare(pixel(x, y), "#1e1e1e", "panel at " + x + ", " + y);
        const yes = findChild(question, "yes_button");
        const no = findChild(question, "no_button");
        const yes_at = yes.mapToItem(null, 0, 0);
        const no_at = no.mapToItem(null, 0, 0);
        compare([yes_at.x, no_at.x, yes.width, no.width], [220, 316, 64, 64]);
        for (const [dx, dy] of [[4, 4], [60, 4], [4, 26], [60, 26]]) {
            compare(pixel(yes_at.x + dx, yes_at.y + dy), "#c80000", "Yes face at " + dx + ", " + dy);
            compare(pixel(no_at.x + dx, no_at.y + dy), "#b48200", "No face at " + dx + ", " + dy);
        }

        // The header's "Track" as text recognition reads it (the rows hold no such word).
        const read = fixture.read_text(saved); // qmllint disable unqualified
        if (read === undefined)
            skip("tesseract is not installed");
        verify(read.indexOf("Track") >= 0, read);
    }

    function test_filter_row_and_row_menu() {
        const win = createTemporaryObject(window_component, test_case,
                                          { width: 600, height: 400, setlist_rows: fixture.make_rows(records()) }); // qmllint disable unqualified
        WindowGlobals.popups.attach_to(win.contentItem);
        waitForRendering(win.contentItem);
        win.filter_row = 1;
        const table = findChild(win.contentItem, "SetlistTable");
        const row = table.row_at(1);
        const cell = findChild(row, "filter_cell");
        mousePress(cell, cell.width / 2, cell.height / 2, Qt.RightButton);
        mouseRelease(cell, cell.width / 2, cell.height / 2, Qt.RightButton);
        const menu = WindowGlobals.popups.item(table.row_menu_id);
        verify(menu !== null);
        waitForRendering(win.contentItem);
        const image = grabImage(win.contentItem);
        const saved = fixture.output_path("setlist_row_menu.png"); // qmllint disable unqualified
        image.save(saved);
        const pixel = (x, y) => String(image.pixel(Math.floor(x), Math.floor(y)));

        // Row 1 at y 125 filters: its cell and funnel swap their colours; row 0's keep theirs.
        compare(pixel(1, 125 + 3), "#c88c32", "the filter row's cell");
        compare(pixel(15, 125 + 11), "#323232", "the filter row's funnel");
        compare(pixel(1, 85 + 3), "#464646", "another row's cell");
        compare(pixel(15, 85 + 11), "#c8c8c8", "another row's funnel");
        // The menu's top left on row 1's bottom left.
        const corner = menu.mapToItem(null, 0, 0);
        compare([corner.x, corner.y, menu.width, menu.height], [0, 165, 170, 60]);
        compare(pixel(0, 165), "#505050", "the menu's border");
        compare(pixel(160, 165 + 15), "#1e1e1e", "the first entry, not hovered");
        compare(pixel(100, 165 + 29.5), "#1e1e1e", "the band between the entries");

        const read = fixture.read_text(saved); // qmllint disable unqualified
        if (read === undefined)
            skip("tesseract is not installed");
        verify(read.indexOf("Open in Cue Editor") >= 0, read);
    }
}
