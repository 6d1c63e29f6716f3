// ChatMessageRow: one chat line, "[" time "] - " sender ": " message, on one line cut with an ellipsis.
import QtQuick

Text {
    id: row

    property string message
    property string sender
    property string time

    height: 30
    text: "[" + row.time + "] - " + row.sender + ": " + row.message
    // Senders and messages come off the network: never read as markup.
    textFormat: Text.PlainText
    font.pixelSize: 16
    color: "#c8c8c8"
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignLeft
    wrapMode: Text.NoWrap
    elide: Text.ElideRight
    maximumLineCount: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: row.text
}
