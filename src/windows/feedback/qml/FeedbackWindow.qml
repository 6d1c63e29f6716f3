// FeedbackWindow: a message for the maker with an optional e-mail for the reply, and the support client's
// download. The form leaves as a root signal; the handler answers in `feedback_accepted` while it runs.
import QtQuick
import Quillmarsh.Deck
import Quillmarsh.Ui

AppWindow {
    id: root
    objectName: "FeedbackWindow"

    title: "Feedback"
    width: 400
    height: 350
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: 350
    maximumHeight: 350

    // Written by the handler of send_feedback before the signal returns: true when the form was taken
    // (it is then emptied, the Submit button flashes and the window hides two seconds later); false keeps
    // the texts where they are.
    property bool feedback_accepted: false
    property alias message_text: message_input.text
    property alias email_text: email_input.text
    readonly property alias submit_flash: form.submit_flash
    readonly property alias flash_timer: flash_timer
    readonly property alias close_timer: close_timer

    signal send_feedback(string message, string email)
    signal hide_window()
    signal request_support_download()

    function submit() {
        const message = message_input.text;
        const email = email_input.text;
        root.feedback_accepted = false;
        root.send_feedback(message, email);
        if (!root.feedback_accepted)
            return;
        // A timer already running is not started again: the window hides 2 s after the first of several.
        close_timer.running = true;
        message_input.text = "";
        email_input.text = "";
        form.submit_flash = true;
    }

    Timer {
        id: close_timer
        objectName: "close_timer"
        interval: 2000
        repeat: false
        onTriggered: root.hide_window()
    }

    BoxColumn {
        objectName: "content_column"
        anchors.fill: parent
        padding: 8
        spacing: 10

        Item {
            id: form
            objectName: "feedback_form"
            Box.min_height: 290
            Box.preferred_height: 290
            Box.stretch: 1

            property bool submit_flash: false
            onSubmit_flashChanged: {
                if (submit_flash) {
                    back_to_idle.stop();
                    submit_button.background = "#00ff64";
                } else {
                    back_to_idle.start();
                }
            }

            Timer {
                id: flash_timer
                objectName: "flash_timer"
                interval: 600
                running: form.submit_flash
                repeat: true
                onTriggered: form.submit_flash = false
            }

            ColorAnimation {
                id: back_to_idle
                target: submit_button
                property: "background"
                to: "#464646"
                duration: 600
                // The ease-out curve cubic-bezier(0, 0, 0.58, 1).
                easing.type: Easing.Bezier
                easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
            }

            Rectangle {
                objectName: "form_panel"
                anchors.fill: parent
                color: "#f2141414"

                BoxColumn {
                    id: form_column
                    objectName: "form_column"
                    anchors.fill: parent
                    top_padding: 10
                    bottom_padding: 10
                    left_padding: 10
                    right_padding: 10
                    spacing: 10

                    Text {
                        objectName: "title_label"
                        text: "Feedback"
                        font.pixelSize: 20
                        color: "#ffffff"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    Rectangle {
                        id: message_box
                        objectName: "message_box"
                        color: "#282828"
                        Box.min_height: 0
                        Box.preferred_height: 0
                        Box.stretch: 1

                        TextInput {
                            id: message_input
                            objectName: "message_input"
                            x: message_box.width * 0.01
                            y: message_box.height * 0.05
                            width: message_box.width * 0.98
                            height: message_box.height * 0.9
                            font.pixelSize: 15
                            color: "#ffffff"
                            horizontalAlignment: TextInput.AlignLeft
                            verticalAlignment: TextInput.AlignTop
                            clip: true
                            selectByMouse: true
                            selectionColor: WindowGlobals.style_palette.highlight
                            selectedTextColor: "#000000"
                            Accessible.role: Accessible.EditableText
                        }
                    }

                    Text {
                        objectName: "email_label"
                        text: "Email"
                        font.pixelSize: 14
                        color: WindowGlobals.style_palette.text
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    Rectangle {
                        id: email_box
                        objectName: "email_box"
                        color: "#282828"
                        // A tenth of the column's free height: the form less its two paddings and the
                        // four spacings between its five cells.
                        readonly property real fixed_height: (form.height - 20 - 4 * 10) * 0.1
                        Box.min_height: fixed_height
                        Box.preferred_height: fixed_height
                        Box.max_height: fixed_height

                        TextInput {
                            id: email_input
                            objectName: "email_input"
                            x: email_box.width * 0.01
                            y: 0
                            width: email_box.width * 0.98
                            height: email_box.height
                            font.pixelSize: 15
                            color: WindowGlobals.style_palette.text
                            verticalAlignment: TextInput.AlignVCenter
                            clip: true
                            selectByMouse: true
                            selectionColor: WindowGlobals.style_palette.highlight
                            selectedTextColor: "#000000"
                            Accessible.role: Accessible.EditableText
                        }
                    }

                    SharedWidget {
                        id: submit_button
                        objectName: "submit_button"
                        text: "Submit"
                        background: "#464646"
                        Box.min_height: 0
                        Box.preferred_height: 0
                        Box.stretch: 1
                        onClicked: root.submit()
                    }
                }
            }
        }

        SharedWidget {
            objectName: "support_button"
            text: "Launch Support Client"
            background: "#464696"
            Box.min_height: 32
            Box.max_height: 32
            Box.preferred_height: 32
            onClicked: root.request_support_download()
        }
    }
}
