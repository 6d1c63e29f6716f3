// BeatIndicator: four boxes for the beats of a bar; the box of the current beat lights blue.
import QtQuick
import Quillmarsh.Ui

Item {
    id: indicator

    property int beat: 4
    // The feed's beat in the bar, 1 to 4; anything else lights no box.
    readonly property int lit: beat >= 1 && beat <= 4 ? beat : 0
    readonly property real box_width: Math.max(0, (width - 15) / 4)

    implicitWidth: 15
    implicitHeight: 10
    Box.min_width: 15
    Box.preferred_width: 15
    Box.stretch: 4
    Box.min_height: 10
    Box.preferred_height: 10
    Box.max_height: 10

    Item {
        objectName: "box_row"
        x: 0
        y: 0
        width: indicator.width
        height: indicator.height

        Repeater {
            model: 4
            delegate: Rectangle {
                id: box
                required property int index
                readonly property int number: index + 1
                objectName: "box_" + number
                x: index * (indicator.box_width + 5) // qmllint disable unqualified
                y: 0
                width: indicator.box_width // qmllint disable unqualified
                height: 10
                border.width: 0
                color: indicator.lit === number ? "#0a64ff" : "#969696" // qmllint disable unqualified
                // Only box 1 fades, and only when it lights: the downbeat marks the start of the bar.
                // Judged from the value being written, so the order of binding updates cannot matter.
                Behavior on color {
                    enabled: box.number === 1 && String(targetValue) === "#0a64ff"
                    ColorAnimation { duration: 200; easing.type: Easing.Linear }
                }
            }
        }
    }
}
