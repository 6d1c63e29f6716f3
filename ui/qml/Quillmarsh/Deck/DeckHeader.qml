// DeckHeader: "Deck" over the deck number on a plate that turns green while the deck is the live one.
import QtQuick
import Quillmarsh.Ui

Item {
    id: header

    property int deck_number: 0
    property int live_deck: 0
    readonly property bool highlighted: deck_number === live_deck
    readonly property real deck_text_height: Math.ceil(deck_text.implicitHeight)
    readonly property real number_text_height: Math.ceil(number_text.implicitHeight)
    // The two texts and the 10 px between them, centred as one block.
    readonly property real block_height: deck_text_height + number_text_height + 10
    readonly property real block_top: (height - block_height) / 2

    signal clicked()
    signal right_clicked()

    implicitWidth: Math.ceil(Math.max(deck_text.implicitWidth, number_text.implicitWidth))
    implicitHeight: block_height
    Box.min_width: implicitWidth
    Box.min_height: implicitHeight

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onReleased: mouse => {
            if (mouse.button === Qt.LeftButton)
                header.clicked();
            else if (mouse.button === Qt.RightButton)
                header.right_clicked();
        }
    }

    Rectangle {
        objectName: "plate"
        x: 0
        y: 0
        width: header.width
        height: header.height
        color: header.highlighted ? "#52b560" : "#505050"
        // The border only insets the fill; its colour stays transparent.
        border.width: header.highlighted ? 4 : 2
        border.color: "transparent"
        radius: 0

        Text {
            id: deck_text
            objectName: "deck_text"
            x: 0
            y: header.block_top
            width: header.width
            height: header.deck_text_height
            text: "Deck"
            font.pixelSize: 20
            color: WindowGlobals.style_palette.foreground
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Text {
            id: number_text
            objectName: "number_text"
            x: 0
            y: header.block_top + header.deck_text_height + 10
            width: header.width
            height: header.number_text_height
            text: String(header.deck_number)
            font.pixelSize: 40
            color: WindowGlobals.style_palette.foreground
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
