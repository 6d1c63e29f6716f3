// ChatWindow: the operators' chat. The program fills `messages` and `recipients` and sets `user_name`;
// a send and a committed name leave as root signals.
import QtQuick
import Quillmarsh.Chat
import Quillmarsh.Ui

AppWindow {
    id: root
    objectName: "ChatWindow"

    title: "Chat"
    width: 600
    height: 500
    minimumWidth: 600
    minimumHeight: 500

    // The lines (a list model with the roles message, sender and time); none until the program sets its own.
    property var messages: null
    // The "To" choices (a text list model): "Everyone", then the feed's sources.
    property var recipients: null
    property alias user_name: panel.user_name
    property alias message_text: panel.message_text
    readonly property alias panel: panel

    signal send_chat(string recipient, string name, string message)
    signal name_changed(string name)

    ChatPanel {
        id: panel
        objectName: "chat_panel"
        x: 8
        y: 8
        width: root.width - 16
        height: root.height - 16
        messages: root.messages
        recipients: root.recipients
        onSend: (recipient, name, message) => root.send_chat(recipient, name, message)
        onName_changed: name => root.name_changed(name)
    }
}
