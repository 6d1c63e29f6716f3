// SharedWidget: text or icon part, clicks on release with toggle_state, the darkened face while held.
import QtQuick
import QtTest
import Quillmarsh.Deck
import Quillmarsh.Ui

TestCase {
    name: "SharedWidget"
    width: 400
    height: 200
    visible: true
    when: windowShown

    Component {
        id: button_component
        SharedWidget {
            x: 20
            y: 20
            width: 40
            height: 30
        }
    }

    SignalSpy { id: click_spy; signalName: "clicked" }
    SignalSpy { id: right_spy; signalName: "right_clicked" }

    readonly property url icon_url: Qt.resolvedUrl("data/square.svg")

    function make() {
        const button = createTemporaryObject(button_component, this);
        click_spy.clear();
        right_spy.clear();
        click_spy.target = button;
        right_spy.target = button;
        return button;
    }

    function icon_part(button) { return findChild(button, "SharedWidgetPartA"); }
    function label_part(button) { return findChild(button, "SharedWidgetPartB"); }

    function test_defaults_show_the_text_centred() {
        const button = make();
        const face = findChild(button, "face");
        const label = label_part(button).item;
        compare(button.text, "Deck");
        compare(button.background, Qt.color("#1f1f1f"));
        compare(button.toggle_state, false);
        compare(face.color, Qt.color("#1f1f1f"));
        compare(face.border.width, 0);
        compare(face.radius, 0);
        compare([face.x, face.y, face.width, face.height], [0, 0, 40, 30]);
        compare(icon_part(button).item, null, "no icon part without an icon");
        compare(label.text, "Deck");
        compare([label.x, label.y, label.width, label.height], [0, 0, 40, 30]);
        compare(label.font.pixelSize, 15);
        compare(label.color, Qt.color("#ffffff"), "dark palette foreground");
        compare(label.horizontalAlignment, Text.AlignHCenter);
        compare(label.verticalAlignment, Text.AlignVCenter);
        compare(button.implicitWidth, Math.ceil(label.implicitWidth), "the text's natural size");
        compare(button.implicitHeight, Math.ceil(label.implicitHeight));
    }

    function test_light_scheme_label_colour() {
        const button = make();
        WindowGlobals.style_palette.dark = false;
        // Read as text: a colour read from a property follows the property.
        const light = String(label_part(button).item.color);
        WindowGlobals.style_palette.dark = true;
        compare(light, "#e6000000");
    }

    function test_icon_replaces_the_text_and_clearing_it_brings_it_back() {
        const button = make();
        button.text = "Zoom";
        button.icon = icon_url;
        compare(label_part(button).item, null, "the text part is dropped");
        const icon = icon_part(button).item;
        verify(icon !== null);
        verify(icon.loaded);
        compare([icon.x, icon.y, icon.width, icon.height], [12, 7, 16, 16], "a 48 x 32 picture drawn into the 16 x 16 box");
        compare(icon.color, Qt.color("#ffffff"));
        compare(icon.fit, false);
        compare([button.implicitWidth, button.implicitHeight], [16, 16]);
        button.icon = "";
        compare(icon_part(button).item, null);
        compare(label_part(button).item.text, "Zoom");
    }

    function test_icon_overhangs_a_button_smaller_than_16() {
        const button = make();
        button.width = 10;
        button.height = 12;
        button.icon = icon_url;
        const icon = icon_part(button).item;
        compare([icon.x, icon.y, icon.width, icon.height], [-3, -2, 16, 16]);
    }

    function test_icon_is_drawn_white() {
        const button = make();
        button.icon = icon_url;
        waitForRendering(button);
        const frame = grabImage(button);
        compare(frame.pixel(20, 15), Qt.color("#ffffff"), "centre of the tinted icon");
        compare(frame.pixel(5, 5), Qt.color("#1f1f1f"), "face outside the icon box");
    }

    function test_left_clicks_flip_toggle_state_before_clicked() {
        const button = make();
        let seen = [];
        button.clicked.connect(() => seen.push(button.toggle_state));
        mouseClick(button, 10, 10, Qt.LeftButton);
        mouseClick(button, 10, 10, Qt.LeftButton);
        compare(click_spy.count, 2);
        compare(seen, [true, false], "each handler sees the new value");
        compare(button.toggle_state, false);
        compare(right_spy.count, 0);
    }

    function test_right_click_raises_only_right_clicked() {
        const button = make();
        mouseClick(button, 10, 10, Qt.RightButton);
        compare(right_spy.count, 1);
        compare(click_spy.count, 0, "a right click is never a click");
        compare(button.toggle_state, false);
    }

    function test_only_releases_count() {
        const button = make();
        mousePress(button, 10, 10, Qt.LeftButton);
        compare(click_spy.count, 0, "nothing on press");
        mouseMove(button, 200, 100);
        mouseRelease(button, 200, 100, Qt.LeftButton);
        compare(click_spy.count, 1, "the release ending a press counts outside the button too");
        mouseClick(button, 10, 10, Qt.MiddleButton);
        mouseDoubleClickSequence(button, 10, 10, Qt.LeftButton);
        compare(click_spy.count, 3, "a double click is two releases, nothing more");
        compare(right_spy.count, 0);
    }

    function test_press_darkens_the_face_and_fades() {
        const button = make();
        const face = findChild(button, "face");
        button.background = "#4a4a4a";
        tryCompare(face, "color", Qt.color("#4a4a4a"), 1000, "a host's colour change fades in");
        mousePress(button, 10, 10, Qt.LeftButton);
        compare(button.face_color, Qt.color("#252525"), "HSV value halved");
        verify(String(face.color) !== "#252525", "the face does not jump");
        tryCompare(face, "color", Qt.color("#252525"), 1000);
        mouseRelease(button, 10, 10, Qt.LeftButton);
        tryCompare(face, "color", Qt.color("#4a4a4a"), 1000);
    }

    function test_right_press_keeps_the_face() {
        const button = make();
        mousePress(button, 10, 10, Qt.RightButton);
        compare(button.pressed, false);
        compare(button.face_color, Qt.color("#1f1f1f"));
        mouseRelease(button, 10, 10, Qt.RightButton);
    }
}
