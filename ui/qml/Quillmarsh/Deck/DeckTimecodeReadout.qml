// DeckTimecodeReadout: a deck's time text in the seven-segment face at a fixed 25 px, centred in its box.
import QtQuick
import Quillmarsh.Ui

Item {
    id: readout

    property string text: "00:00:00:00"

    implicitWidth: label.width
    implicitHeight: label.height
    Box.min_width: label.width
    Box.min_height: label.height

    // Keeps its natural size: a box smaller than the text lets it overflow evenly on both sides.
    Text {
        id: label
        objectName: "readout_text"
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        x: (readout.width - width) / 2
        y: (readout.height - height) / 2
        text: readout.text
        font.family: "7-Segment"
        font.pixelSize: 25
        color: "#c8c8c8"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        Accessible.name: readout.text
    }
}
