// ConfirmDialog: the Yes/No question a window asks before it clears a whole list; each window names its
// instance (objectName). Any click in it ends it: Yes raises `accepted` first, then every click raises
// `finished` for the owner to close it. A press in it released outside does neither.
import QtQuick
import Qt5Compat.GraphicalEffects
import Quillmarsh.Ui

Item {
    id: dialog

    // Told by the popup service.
    property int popup_id: 0
    readonly property string message: "You sure boo?"

    signal accepted()
    signal finished()

    width: 200
    height: 100

    // A click that lands on no button still ends the question.
    MouseArea {
        objectName: "dialog_touch"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: dialog.finished()
    }

    Rectangle {
        id: shadow_shape
        width: 200
        height: 100
        color: "black"
        visible: false
    }

    DropShadow {
        objectName: "dialog_shadow"
        x: 0
        y: 0
        width: 200
        height: 100
        source: shadow_shape
        color: "#cc000000"
        radius: 20
        samples: 41
        horizontalOffset: 0
        verticalOffset: 0
        // The blur spreads past the popup's edges instead of being cut at them.
        transparentBorder: true
    }

    Rectangle {
        objectName: "dialog_panel"
        x: 0
        y: 0
        width: 200
        height: 100
        color: "#1e1e1e"
        border.width: 2
        border.color: "#646464"
        radius: 0

        // Message and buttons with three equal gaps below the 5 px top padding; without room for
        // the gaps the two share the height instead.
        Item {
            id: column
            objectName: "dialog_column"
            x: 20
            y: 0
            width: 160
            height: 100

            readonly property real message_height: Math.ceil(message_text.implicitHeight)
            readonly property real row_height: button_row.implicitHeight
            readonly property real free_height: height - 5 - message_height - row_height
            readonly property real gap: free_height > 0 ? free_height / 3 : 0
            readonly property real squeeze: free_height > 0 ? 1 : (height - 5) / Math.max(1, message_height + row_height)

            Text {
                id: message_text
                objectName: "message_text"
                x: 0
                y: 5 + column.gap
                width: 160
                height: column.message_height * column.squeeze
                text: dialog.message
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: WindowGlobals.style_palette.foreground
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            BoxRow {
                id: button_row
                objectName: "button_row"
                x: 0
                y: message_text.y + message_text.height + column.gap
                width: 160
                height: column.row_height * column.squeeze
                spacing: 0

                StyledButton {
                    objectName: "yes_button"
                    text: "Yes"
                    background: "#c80000"
                    click_inside_only: true
                    Box.percent: 40
                    onClicked: {
                        dialog.accepted();
                        dialog.finished();
                    }
                    onRight_clicked: dialog.finished()
                }

                Item {
                    Box.min_width: 0
                    Box.preferred_width: 0
                    Box.stretch: 1
                }

                StyledButton {
                    objectName: "no_button"
                    text: "No"
                    background: "#b48200"
                    click_inside_only: true
                    Box.percent: 40
                    onClicked: dialog.finished()
                    onRight_clicked: dialog.finished()
                }
            }
        }
    }
}
