// AmPmSwitch: the two halves AM and PM of the date and time panel; the selected half is gold.
import QtQuick

Rectangle {
    id: ampm

    property bool pm: false

    signal select_pm(bool pm)

    component Half: MouseArea {
        id: half
        property string text
        property bool selected: false
        width: 30
        height: 30

        Rectangle {
            objectName: "face"
            anchors.fill: parent
            radius: 3
            color: half.selected ? "#daaf37" : "transparent"

            Text {
                objectName: "half_text"
                anchors.fill: parent
                text: half.text
                color: "#ffffff"
                font.pixelSize: 12
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    width: 60
    height: 30
    implicitWidth: 60
    implicitHeight: 30
    color: "#1e1e1e"
    border.color: "#3c3c3c"
    border.width: 1
    radius: 3

    Row {
        anchors.fill: parent

        Half {
            objectName: "am_half"
            text: "AM"
            selected: !ampm.pm
            onClicked: ampm.select_pm(false)
        }

        Half {
            objectName: "pm_half"
            text: "PM"
            selected: ampm.pm
            onClicked: ampm.select_pm(true)
        }
    }
}
