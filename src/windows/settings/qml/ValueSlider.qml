// ValueSlider: the settings pages' horizontal slider. Every change, from the pointer, the keys or
// assistive technology, goes through one rule: request().
import QtQuick

Item {
    id: slider
    objectName: "ValueSlider"

    property real minimum: 0
    property real maximum: 100
    property real step: 1
    property real value: 0
    readonly property real handle_size: 16
    // Assistive technology sets the value through request() too (src/ui/line_edit_accessible.hpp).
    readonly property bool set_value_by_request: true
    readonly property real position: maximum > minimum
                                      ? Math.min(Math.max((value - minimum) / (maximum - minimum), 0), 1) : 0

    // Raised with the stored value after every accepted change.
    signal changed(real value)
    // Raised with the value when the pointer that dragged the handle is released.
    signal released(real value)

    implicitWidth: 120
    implicitHeight: 24
    activeFocusOnTab: true

    // A request within 0.000001 of the value changes nothing and raises nothing; any other is stored
    // clamped to [minimum, maximum]. A request that is not a number is none.
    function request(wanted) {
        if (!isFinite(wanted) || Math.abs(wanted - value) < 0.000001)
            return;
        value = Math.min(Math.max(wanted, minimum), maximum);
        slider.changed(value);
    }

    // The value under the pointer, unclamped: a drag past an end asks for more than the end.
    function value_at(x) {
        const track = width - handle_size;
        if (track <= 0)
            return minimum;
        return minimum + (x - handle_size / 2) / track * (maximum - minimum);
    }

    function step_by(direction) {
        if (step > 0 && enabled)
            request(value + direction * step);
    }

    Keys.onPressed: event => {
        if (step <= 0 || !enabled)
            return;
        switch (event.key) {
        case Qt.Key_Right:
        case Qt.Key_Up:
            step_by(1);
            break;
        case Qt.Key_Left:
        case Qt.Key_Down:
            step_by(-1);
            break;
        case Qt.Key_Home:
            request(minimum);
            break;
        case Qt.Key_End:
            request(maximum);
            break;
        default:
            return;
        }
        event.accepted = true;
    }

    Accessible.role: Accessible.Slider
    Accessible.name: String(value)
    Accessible.onIncreaseAction: step_by(1)
    Accessible.onDecreaseAction: step_by(-1)

    Rectangle {
        objectName: "track"
        x: slider.handle_size / 2
        y: (slider.height - height) / 2
        width: Math.max(0, slider.width - slider.handle_size)
        height: 4
        radius: 2
        color: "#464646"

        Rectangle {
            objectName: "fill"
            width: parent.width * slider.position
            height: parent.height
            radius: 2
            color: "#969696"
        }
    }

    Rectangle {
        objectName: "handle"
        x: (slider.width - slider.handle_size) * slider.position
        y: (slider.height - height) / 2
        width: slider.handle_size
        height: slider.handle_size
        radius: slider.handle_size / 2
        color: area.pressed ? "#c8c8c8" : "#f0f0f0"
        border.width: slider.activeFocus ? 2 : 1
        border.color: slider.activeFocus ? "#f5be41" : "#646464"
    }

    MouseArea {
        id: area
        objectName: "touch_area"
        anchors.fill: parent
        enabled: slider.enabled
        preventStealing: true
        onPressed: mouse => {
            slider.forceActiveFocus();
            slider.request(slider.value_at(mouse.x));
        }
        onPositionChanged: mouse => {
            if (pressed)
                slider.request(slider.value_at(mouse.x));
        }
        onReleased: slider.released(slider.value)
    }
}
