// MenuButton: icon over a label with a down triangle; a click opens its entry list just below it.
import QtQuick
import QtQuick.Shapes
import Quillmarsh.Ui
import "Colors.js" as Colors

Item {
    id: button

    property string label: "Button"
    property url icon
    property color border_tint: "#464646"
    // MenuEntry records {id, label, icon}.
    property var menu_entries: []
    // Handle of the list this button opened, 0 when none.
    property int popup_id: 0
    readonly property bool hovered: area.containsMouse
    readonly property bool pressed: area.pressed
    readonly property color face_color: hovered ? Colors.brighten("#232323", 0.15)
                                                : pressed ? Colors.darken("#232323", 1.2) : "#232323"

    signal entry_chosen(int id)

    implicitWidth: Math.max(22, label_text.implicitWidth + 12) + 12
    implicitHeight: 22 + Math.max(label_text.implicitHeight, 4) + 14

    function open_list() {
        const earlier = popup_id;
        if (earlier !== 0)
            WindowGlobals.popups.close(earlier);
        const at = button.mapToItem(null, 0, button.height + 4);
        popup_id = WindowGlobals.popups.open(list_component, at.x, at.y, PopupService.CloseOnPressOutside, {});
    }

    // A row was clicked: report the choice first, then close the list.
    function choose(id) {
        button.entry_chosen(id);
        const open = popup_id;
        popup_id = 0;
        if (open !== 0)
            WindowGlobals.popups.close(open);
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.open_list()
    }

    Rectangle {
        objectName: "face"
        anchors.fill: parent
        color: button.face_color
        border.width: 2
        border.color: button.border_tint
        Behavior on color { ColorAnimation { duration: 50; easing.type: Easing.Linear } }

        Item {
            anchors.fill: parent
            clip: true

            BoxColumn {
                anchors.fill: parent
                top_padding: 6
                bottom_padding: 6
                left_padding: 6
                right_padding: 6
                spacing: 2
                alignment: BoxLayout.Center

                Item {
                    id: icon_box
                    objectName: "icon_box"
                    Box.min_height: 22
                    Box.preferred_height: 22
                    Box.max_height: 22

                    TintedImage {
                        width: 22
                        height: 22
                        x: (icon_box.width - 22) / 2
                        source: button.icon
                        color: "#ffffff"
                    }
                }

                BoxRow {
                    id: label_row
                    objectName: "label_row"
                    spacing: 4
                    alignment: BoxLayout.Center
                    Box.min_height: Math.max(label_text.implicitHeight, 4)
                    Box.preferred_height: Math.max(label_text.implicitHeight, 4)
                    Box.max_height: Math.max(label_text.implicitHeight, 4)

                    Text {
                        id: label_text
                        objectName: "label"
                        text: button.label
                        font.pixelSize: 13
                        color: "#ffffff"
                        horizontalAlignment: Text.AlignLeft
                        verticalAlignment: Text.AlignVCenter
                    }

                    Item {
                        Box.min_width: 8
                        Box.preferred_width: 8
                        Box.max_width: 8

                        Shape {
                            y: (parent.height - 4) / 2
                            width: 8
                            height: 4
                            ShapePath {
                                fillColor: "#ffffff"
                                strokeColor: "transparent"
                                startX: 0; startY: 0
                                PathLine { x: 4; y: 4 }
                                PathLine { x: 8; y: 0 }
                                PathLine { x: 0; y: 0 }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: list_component

        MainWindowPopup {
            entries: button.menu_entries // qmllint disable unqualified
            button_width: button.width // qmllint disable unqualified
            onEntry_picked: id => button.choose(id)
        }
    }
}
