// The chat window with 20 lines as drawn at 600 x 500, saved to the test output folder as chat_window.png:
// its colours where the Parts say, the rows in #c8c8c8; text recognition reads "Send" and the newest line.
import QtQuick
import QtTest
import Quillmarsh.ChatWindow

TestCase {
    id: test_case
    name: "ChatWindowScreenshot"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        ChatWindow {
            visible: true
        }
    }

    // The colour at the centre of a part, in window pixels.
    function colour_at(image, win, name, dx, dy) {
        const item = findChild(win.contentItem, name);
        verify(item !== null, name);
        const at = item.mapToItem(null, 0, 0);
        return String(image.pixel(Math.round(at.x + (dx === undefined ? item.width / 2 : dx)),
                                  Math.round(at.y + (dy === undefined ? item.height / 2 : dy))));
    }

    function test_twenty_lines() {
        const win = createTemporaryObject(window_component, test_case);
        win.messages = fixture.make_lines([]); // qmllint disable unqualified
        win.recipients = fixture.make_recipients(["Everyone"]); // qmllint disable unqualified
        fixture.fill_lines(win.messages, 19); // qmllint disable unqualified
        fixture.append_line(win.messages, { message: "hello booth", sender: "desk", time: "12:34" }); // qmllint disable unqualified
        waitForRendering(win.contentItem);
        const image = grabImage(win.contentItem);
        image.save(fixture.output_path("chat_window.png")); // qmllint disable unqualified
        compare([image.width, image.height], [600, 500]);

        compare(String(image.pixel(12, 250)), "#1e1e1e", "the panel between the stack's edge and the list");
        compare(colour_at(image, win, "name_row", 3), "#282828");
        compare(colour_at(image, win, "message_field", 4), "#323232");
        compare(colour_at(image, win, "send_button", 10), "#963232");

        // Each row's text is drawn in #c8c8c8 (anti-aliased edges aside): the most common non-background
        // colour across the visible rows.
        const list = findChild(win.contentItem, "message_list");
        const top = list.mapToItem(null, 0, 0);
        let text_pixels = 0;
        for (let y = Math.ceil(top.y); y < Math.floor(top.y + list.height); ++y) {
            for (let x = 20; x < 300; ++x) {
                if (String(image.pixel(x, y)) === "#c8c8c8")
                    ++text_pixels;
            }
        }
        verify(text_pixels > 500, "row text pixels " + text_pixels);

        const read = fixture.read_text(fixture.output_path("chat_window.png")); // qmllint disable unqualified
        if (read === undefined)
            skip("tesseract is not installed");
        verify(read.indexOf("hello booth") >= 0, read);
        const send = findChild(win.contentItem, "send_button");
        const at = send.mapToItem(null, 0, 0);
        const label = fixture.read_text_in(fixture.output_path("chat_window.png"), at.x, at.y, send.width, send.height); // qmllint disable unqualified
        verify(label.indexOf("Send") >= 0, label);
    }
}
