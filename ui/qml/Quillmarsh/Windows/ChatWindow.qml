// ChatWindow: the chat window's stand-in until its content is built; its callbacks live on the C++ interface.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    // The recipient choices (a text list model): "Everyone", then the feed's sources.
    property var recipients
    property string user_name
    // The message rows (a text list model), each "[time] - sender: message".
    property var messages

    title: "Chat"
    width: 600
    height: 500
}
