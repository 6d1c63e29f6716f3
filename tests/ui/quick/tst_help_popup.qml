// HelpPopupFrame and the help popup protocol: colours, size from content, open after rest, close on leave only.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "HelpPopup"
    width: 600
    height: 400
    visible: true
    when: windowShown

    Component {
        id: frame_component
        HelpPopupFrame {}
    }

    Rectangle {
        id: owner
        x: 50
        y: 40
        width: 200
        height: 30
        color: "#282828"

        HelpArea {
            id: help
            anchors.fill: parent
            help_text: "Click to select a data source"
        }
    }

    function initTestCase() {
        WindowGlobals.popups.attach_to(test_case);
    }

    function cleanup() {
        mouseMove(test_case, 590, 390);
        WindowGlobals.popups.close_all();
        WindowGlobals.style_palette.dark = true;
    }

    function test_dark_frame_colours() {
        const frame = createTemporaryObject(frame_component, this, { text: "Help" });
        compare(frame.color, Qt.color("#2c2c2c"));
        compare(frame.border.width, 1);
        compare(frame.radius, 4);
        compare(frame.border.color, Qt.rgba(1, 1, 1, 0x14 / 255));
        const body = findChild(frame, "help_text");
        compare(body.color, Qt.color("#ffffff"));
        compare(body.linkColor, Qt.color("#0000ff"));
        compare(body.x, 9);
        compare(body.y, 6);
    }

    function test_light_frame_colours() {
        WindowGlobals.style_palette.dark = false;
        const frame = createTemporaryObject(frame_component, this, { text: "Help" });
        compare(frame.color, Qt.color("#f0f0f0"));
        compare(frame.border.color, Qt.rgba(0, 0, 0, 0x73 / 255));
        compare(findChild(frame, "help_text").color, Qt.rgba(0, 0, 0, 0xe6 / 255));
    }

    function test_size_follows_the_content() {
        const empty = createTemporaryObject(frame_component, this, { text: "" });
        compare(empty.implicitWidth, 18, "the two side margins");
        const one = createTemporaryObject(frame_component, this, { text: "One line" });
        const body = findChild(one, "help_text");
        one.width = one.implicitWidth;
        compare(one.implicitHeight, body.implicitHeight + 12);
        verify(one.implicitWidth > 18);
        const two = createTemporaryObject(frame_component, this,
                                          { text: "First **bold** paragraph.\n\nSecond with a [link](https://example.org)." });
        two.width = 400;
        verify(two.implicitHeight > one.implicitHeight, "two paragraphs are taller than one line");
        compare(findChild(two, "help_text").textFormat, Text.MarkdownText);
    }

    function test_moving_without_rest_opens_nothing() {
        compare(help.delay, 500);
        mouseMove(owner, 10, 10);
        verify(help.waiting, "the rest timer runs");
        mouseMove(owner, 20, 12);
        verify(help.waiting, "every move restarts it");
        compare(WindowGlobals.popups.open_count, 0);
        mouseMove(test_case, 590, 390);
        verify(!help.waiting);
        compare(WindowGlobals.popups.open_count, 0);
    }

    function test_rest_opens_below_the_pointer_and_leave_closes() {
        mouseMove(owner, 30, 12);
        help.rest_elapsed();
        compare(WindowGlobals.popups.open_count, 1);
        const popup = WindowGlobals.popups.item(help.popup_id) as HelpPopupFrame;
        compare(popup.x, 50 + 30);
        compare(popup.y, 40 + 12 + 8);
        compare(popup.width, popup.implicitWidth);
        compare(popup.height, popup.implicitHeight);
        compare(popup.text, "Click to select a data source");
        mouseMove(test_case, 590, 390);
        compare(WindowGlobals.popups.open_count, 0);
    }

    function test_clicks_do_not_close_it_while_the_pointer_stays() {
        mouseMove(owner, 30, 12);
        help.rest_elapsed();
        const id = help.popup_id;
        mousePress(owner, 40, 12);
        mouseRelease(owner, 40, 12);
        verify(WindowGlobals.popups.is_open(id), "a click inside the owner leaves it open");
        mouseMove(test_case, 590, 390);
        verify(!WindowGlobals.popups.is_open(id), "leaving closes it");
        compare(help.popup_id, 0);
    }

    function test_a_second_rest_replaces_the_popup() {
        mouseMove(owner, 30, 12);
        help.rest_elapsed();
        const first = help.popup_id;
        help.rest_elapsed();
        verify(help.popup_id !== first);
        verify(!WindowGlobals.popups.is_open(first));
        compare(WindowGlobals.popups.open_count, 1);
    }
}
