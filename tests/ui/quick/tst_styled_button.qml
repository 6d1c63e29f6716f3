// StyledButton: clicks on release, toggle_state, the pressed face at half brightness, label placement.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    name: "StyledButton"
    width: 400
    height: 200
    visible: true
    when: windowShown

    Component {
        id: button_component
        StyledButton {
            width: 120
            height: 50
        }
    }

    SignalSpy { id: click_spy; signalName: "clicked" }
    SignalSpy { id: right_spy; signalName: "right_clicked" }

    function make() {
        const button = createTemporaryObject(button_component, this);
        click_spy.clear();
        right_spy.clear();
        click_spy.target = button;
        right_spy.target = button;
        return button;
    }

    function test_defaults() {
        const button = make();
        const face = findChild(button, "face");
        const label = findChild(button, "label");
        compare(button.text, "Deck");
        compare(face.color, Qt.color("#1f1f1f"));
        compare(face.border.width, 2);
        compare(face.border.color, Qt.color("#646464"));
        compare(label.font.pixelSize, 15);
        compare(label.color, Qt.color("#ffffff"), "dark palette foreground");
        compare(label.y, 10, "the 30 px label box is centred in 50");
        compare(label.height, 30);
        compare(button.implicitHeight, 30);
    }

    function test_left_clicks_flip_toggle_state_before_clicked() {
        const button = make();
        let seen = [];
        button.clicked.connect(() => seen.push(button.toggle_state));
        mouseClick(button, 20, 20, Qt.LeftButton);
        mouseClick(button, 20, 20, Qt.LeftButton);
        compare(click_spy.count, 2);
        compare(seen, [true, false], "a clicked handler sees the flipped state");
        compare(button.toggle_state, false);
        compare(right_spy.count, 0);
    }

    function test_right_click_raises_only_right_clicked() {
        const button = make();
        mouseClick(button, 20, 20, Qt.RightButton);
        compare(right_spy.count, 1);
        compare(click_spy.count, 0);
        compare(button.toggle_state, false);
    }

    function test_middle_click_and_press_without_release_do_nothing() {
        const button = make();
        mouseClick(button, 20, 20, Qt.MiddleButton);
        mousePress(button, 20, 20, Qt.LeftButton);
        compare(click_spy.count + right_spy.count, 0);
        mouseRelease(button, 20, 20, Qt.LeftButton);
        compare(click_spy.count, 1);
    }

    function test_pressed_face_is_half_as_bright_and_fades() {
        const button = make();
        button.background = "#d5615d";
        const face = findChild(button, "face");
        tryCompare(face, "color", Qt.color("#d5615d"), 1000);
        mousePress(button, 20, 20, Qt.LeftButton);
        compare(button.face_color, Qt.color("#6a302e"));
        tryCompare(face, "color", Qt.color("#6a302e"), 1000, "reached after the 50 ms fade");
        mouseRelease(button, 20, 20, Qt.LeftButton);
        tryCompare(face, "color", Qt.color("#d5615d"), 1000);
    }

    function test_right_press_shows_no_pressed_face() {
        const button = make();
        mousePress(button, 20, 20, Qt.RightButton);
        compare(button.pressed, false);
        mouseRelease(button, 20, 20, Qt.RightButton);
    }
}
