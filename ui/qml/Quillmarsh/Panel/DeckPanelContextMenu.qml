// DeckPanelContextMenu: the title's menu of a deck panel, "Popout Deck" and "Open in Cue Editor".
import QtQuick
import Quillmarsh.Ui

Rectangle {
    id: menu

    // Told by the popup service.
    property int popup_id: 0

    signal popout_chosen()
    signal cue_editor_chosen()

    width: 200
    height: 70
    color: "#1e1e1e"
    border.width: 1
    border.color: "#464646"
    radius: 4

    Item {
        objectName: "frame_clip"
        anchors.fill: parent
        clip: true

        BoxColumn {
            anchors.fill: parent
            top_padding: 1
            bottom_padding: 1
            left_padding: 1
            right_padding: 1
            spacing: 0

            DeckMenuEntry {
                objectName: "popout_entry"
                text: "Popout Deck"
                Box.min_height: 34
                Box.max_height: 34
                onClicked: menu.popout_chosen()
            }

            DeckMenuEntry {
                objectName: "cue_editor_entry"
                text: "Open in Cue Editor"
                Box.min_height: 34
                Box.max_height: 34
                onClicked: menu.cue_editor_chosen()
            }
        }
    }
}
