// The cue list window as drawn: 600 x 400 with 30 cues and the clear question open; saved to the test
// output folder as cue_list_window.png and checked pixel by pixel.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.CueListWindow

TestCase {
    id: test_case
    name: "CueListWindowScreenshot"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        CueListWindow {
            visible: true
        }
    }

    function records() {
        const list = [];
        for (let i = 0; i < 30; ++i) {
            list.push({ beat_text: (1 + 4 * i) + ".00", label: "Cue " + (i + 1), timecode: "00:00:" + String(10 + i) + ":00",
                        extra_text: "Track " + (i % 4), id: i, time: 10 + i, beat_sync: i % 2 === 0 });
        }
        return list;
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
    }

    function test_screenshot() {
        const win = createTemporaryObject(window_component, test_case,
                                          { width: 600, height: 400, cue_table_rows: fixture.make_rows(records()) }); // qmllint disable unqualified
        WindowGlobals.popups.attach_to(win.contentItem);
        waitForRendering(win.contentItem);
        const clear = findChild(win.contentItem, "clear_button");
        mouseClick(clear, clear.width / 2, clear.height / 2);
        const question = WindowGlobals.popups.item(win.confirm_popup);
        verify(question !== null);
        waitForRendering(win.contentItem);
        const image = grabImage(win.contentItem);
        image.save(fixture.output_path("cue_list_window.png")); // qmllint disable unqualified
        compare([image.width, image.height], [600, 400]);
        const pixel = (x, y) => String(image.pixel(Math.floor(x), Math.floor(y)));

        // Above the content and between the toolbar buttons: the window's background.
        compare(pixel(300, 5), "#1c1c1c");
        compare(pixel(300, 25), "#1c1c1c", "the wide gap");
        compare(pixel(9, 14), "#1f1f1f", "the Clear button's face");
        compare(pixel(6, 25), "#646464", "the Clear button's border");
        // The table under the toolbar: its title row, then cue rows.
        compare(pixel(300, 47), "#141414");
        const table = findChild(win.contentItem, "CueTableView");
        compare(findChild(table.row_at(0), "label_input").text, "Cue 1");
        compare(pixel(590, 45 + 40 + 20), "#323232", "a cue row beside the question");

        // The question: a 200 x 100 panel centred over the content below the 10 px margin, with a 2 px border.
        const panel = findChild(question, "dialog_panel");
        const corner = panel.mapToItem(null, 0, 0);
        compare([corner.x, corner.y], [200, 155]);
        compare([corner.x + 100, corner.y + 50], [300, 10 + 390 / 2], "centred");
        for (const [x, y] of [[200, 155], [201, 200], [399, 200], [300, 254], [300, 156]])
            compare(pixel(x, y), "#646464", "border at " + x + ", " + y);
        for (const [x, y] of [[205, 160], [210, 250], [395, 160], [300, 158]])
            compare(pixel(x, y), "#1e1e1e", "panel at " + x + ", " + y);
        // Yes and No: their faces in their base colours inside their borders, the gap between them the panel.
        const yes = findChild(question, "yes_button");
        const no = findChild(question, "no_button");
        const yes_at = yes.mapToItem(null, 0, 0);
        const no_at = no.mapToItem(null, 0, 0);
        compare([yes_at.x, no_at.x, yes.width, no.width], [220, 316, 64, 64]);
        for (const [dx, dy] of [[4, 4], [60, 4], [4, 26], [60, 26]]) {
            compare(pixel(yes_at.x + dx, yes_at.y + dy), "#c80000", "Yes face at " + dx + ", " + dy);
            compare(pixel(no_at.x + dx, no_at.y + dy), "#b48200", "No face at " + dx + ", " + dy);
        }
        compare(pixel(yes_at.x, yes_at.y + 15), "#646464", "Yes border");
        compare(pixel(no_at.x + 63, no_at.y + 15), "#646464", "No border");
        compare(pixel(300, yes_at.y + 15), "#1e1e1e", "between the buttons");
        // The texts as the items hold them, and drawn in the foreground colour somewhere over the message.
        const message = findChild(question, "message_text");
        compare([message.text, yes.text, no.text], ["You sure boo?", "Yes", "No"]);
        compare([message.Accessible.name, findChild(yes, "label").Accessible.name, findChild(no, "label").Accessible.name],
                ["You sure boo?", "Yes", "No"]);
        const message_at = message.mapToItem(null, 0, 0);
        let lit = 0;
        for (let x = message_at.x; x < message_at.x + message.width; ++x) {
            for (let y = message_at.y; y < message_at.y + message.height; ++y) {
                const c = image.pixel(Math.floor(x), Math.floor(y));
                if (c.r > 0.8 && c.g > 0.8 && c.b > 0.8)
                    ++lit;
            }
        }
        verify(lit > 40, "the message is drawn light on the panel: " + lit + " light pixels");
    }
}
