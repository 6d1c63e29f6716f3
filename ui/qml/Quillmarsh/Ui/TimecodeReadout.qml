// TimecodeReadout: the large seven-segment clock; its digit size follows nominal_size, capped at 150.
import QtQuick

Item {
    id: readout

    property string text: "00:00:00:00"
    property color color: "#c8c8c8"
    property real nominal_size: 150
    // Assigned, never bound: set when tracking starts and whenever nominal_size changes.
    property real digit_size: 150
    property bool tracking: false

    signal right_pressed()

    implicitWidth: fit.implicitWidth
    implicitHeight: fit.implicitHeight

    function digit_size_for(nominal) {
        return Math.min(nominal * 0.88, 150);
    }

    // Hosts call this once their bindings are in place.
    function start_tracking() {
        tracking = true;
        digit_size = digit_size_for(nominal_size);
    }

    onNominal_sizeChanged: {
        if (tracking)
            digit_size = digit_size_for(nominal_size);
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: mouse => {
            if (mouse.button === Qt.RightButton)
                readout.right_pressed();
        }
    }

    Item {
        anchors.fill: parent
        clip: true

        // The bundled seven-segment face runs wider than the box was laid out for; shrinking the
        // digits keeps every one of them visible instead of clipping the hours or frames. Every digit
        // and "-" of the face is equally wide, so the fitted size depends on the text's pattern of
        // digits and separators only: it is searched for on that pattern, which changes with the box
        // and the digit size, not with every frame of the running time.
        Text {
            id: fit
            anchors.fill: parent
            visible: false
            text: readout.text.replace(/[0-9-]/g, "0")
            font.family: "7-Segment"
            font.pixelSize: Math.max(1, Math.round(readout.digit_size))
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
        }

        Text {
            id: label
            objectName: "readout_text"
            anchors.fill: parent
            text: readout.text
            color: readout.color
            font.family: "7-Segment"
            font.pixelSize: fit.fontInfo.pixelSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.name: readout.text
        }
    }
}
