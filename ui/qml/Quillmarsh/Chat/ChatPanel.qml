// ChatPanel: the chat's lines with the newest kept in view, the "To" choice, the Name field and the message
// field with Send. It keeps no chat of its own: it shows the lines it is given and raises `send` and
// `name_changed` for the program to act on.
import QtQuick
import QtQuick.Controls.Basic
import Quillmarsh.Ui

Item {
    id: panel

    // The lines, the first at the top: a list model with the roles message, sender, time and serial (the
    // line's number, one more than the line before it) and the property first_serial (the first row's
    // number; 0 when the model has none).
    property var messages: welcome_lines
    // The "To" choices: an array of texts or a list model whose rows are texts.
    property var recipients: []
    property string user_name: ""
    property string message_text: ""
    // The text chosen in "To": kept while the program replaces the choices and it is still among them.
    property string chosen_recipient: ""
    // The list's content height the scroll rule saw last.
    property real seen_content_height: 0
    // The Name field's focus as its watch saw it last.
    property bool name_focus_seen: false
    // The rows drawn now: those in view.
    property var drawn_rows: []

    readonly property int line_count: messages ? messages.count : 0
    readonly property real first_serial: messages && messages.first_serial !== undefined ? messages.first_serial : 0
    readonly property real content_height: 30 * line_count
    // 0 at the top, negative when scrolled down.
    readonly property real scroll_offset: -list.contentY
    readonly property alias list_height: list.height
    readonly property alias recipient_index: selector.current_index
    // The "To" row: as high as the larger of its label's text and the selector's least height.
    readonly property real to_row_height: Math.max(Math.ceil(to_label.implicitHeight), selector.Box.min_height)

    signal send(string recipient, string name, string message)
    signal name_changed(string name)

    implicitWidth: 560
    implicitHeight: 430

    // The text of the entry at the selector's position; empty when there is none.
    function current_recipient() {
        const index = selector.current_index;
        return index >= 0 && index < selector.option_count ? selector.option_text(index) : "";
    }

    function send_message() {
        panel.send(panel.current_recipient(), panel.user_name, panel.message_text);
        panel.message_text = "";
    }

    function commit_name() {
        panel.user_name = name_field.text;
        panel.name_changed(panel.user_name);
    }

    // The newest line at the bottom, or the first at the top while all fit; only a change of the number of
    // lines moves the list.
    function keep_newest_in_view() {
        if (content_height === seen_content_height)
            return;
        seen_content_height = content_height;
        list.contentY = -Math.min(0, list.height - content_height);
    }

    // After the choices are replaced the selector shows the chosen text where it now stands, else
    // "Everyone": a private message never goes to whoever took the old position.
    function follow_recipients() {
        const list = panel.recipients;
        const count = list ? (list.length !== undefined ? list.length : (list.count !== undefined ? list.count : 0)) : 0;
        let found = -1;
        let everyone = -1;
        for (let i = 0; i < count; ++i) {
            const text = String(list.length !== undefined ? list[i] : list.get(i));
            if (found < 0 && text === chosen_recipient)
                found = i;
            if (everyone < 0 && text === "Everyone")
                everyone = i;
        }
        const index = found >= 0 ? found : everyone;
        selector.current_index = index;
        chosen_recipient = index >= 0 ? String(list.length !== undefined ? list[index] : list.get(index)) : "";
    }

    // Only the rows in view are drawn; the others stay out of the scene, so a scroll or a dropped line
    // costs the rows in view, not every row of the list.
    function draw_rows_in_view() {
        const first = Math.max(0, Math.floor(list.contentY / 30));
        const last = Math.min(rows.count - 1, Math.floor((list.contentY + list.height) / 30));
        const next = [];
        for (let i = first; i <= last; ++i) {
            const row = rows.itemAt(i);
            if (row) {
                row.visible = true;
                next.push(row);
            }
        }
        for (const row of drawn_rows) {
            if (next.indexOf(row) < 0)
                row.visible = false;
        }
        drawn_rows = next;
    }

    onContent_heightChanged: keep_newest_in_view()
    onRecipientsChanged: follow_recipients()
    Component.onCompleted: chosen_recipient = current_recipient()

    Connections {
        target: panel.recipients && panel.recipients.length === undefined ? panel.recipients : null
        ignoreUnknownSignals: true
        function onDataChanged() { panel.follow_recipients(); }
        function onRowsInserted() { panel.follow_recipients(); }
        function onRowsRemoved() { panel.follow_recipients(); }
        function onModelReset() { panel.follow_recipients(); }
    }

    ListModel {
        id: welcome_lines
        ListElement { message: "Welcome to the chat."; sender: "System"; time: "12:00"; serial: 0 }
    }

    Rectangle {
        objectName: "chat_background"
        anchors.fill: parent
        color: "#1e1e1e"

        BoxColumn {
            objectName: "chat_stack"
            anchors.fill: parent
            padding: 8
            spacing: 8

            Flickable {
                id: list
                objectName: "message_list"
                Box.stretch: 1
                Box.min_height: 0
                contentWidth: width
                contentHeight: panel.content_height
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                onContentYChanged: panel.draw_rows_in_view()
                onHeightChanged: panel.draw_rows_in_view()

                // Each row sits at its line's own number, this layer puts the first line at the top: a
                // dropped line moves the layer, not the rows after it.
                Item {
                    objectName: "message_rows_layer"
                    y: -30 * panel.first_serial
                    width: list.width

                    Repeater {
                        id: rows
                        objectName: "message_rows"
                        model: panel.messages
                        onCountChanged: panel.draw_rows_in_view()
                        onItemRemoved: (index, item) => {
                            panel.drawn_rows = panel.drawn_rows.filter(row => row !== item);
                        }
                        delegate: ChatMessageRow {
                            required property real serial
                            required message
                            required sender
                            required time
                            objectName: "ChatMessageRow"
                            visible: false
                            x: 4
                            y: 30 * serial
                            width: list.width - 8 // qmllint disable unqualified
                        }
                    }
                }
            }

            BoxRow {
                objectName: "to_row"
                spacing: 8
                Box.min_height: panel.to_row_height
                Box.max_height: panel.to_row_height

                Text {
                    id: to_label
                    objectName: "to_label"
                    text: "To"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: "#a0a0a0"
                    verticalAlignment: Text.AlignVCenter
                    Box.min_width: Math.ceil(implicitWidth)
                    Box.max_width: Math.ceil(implicitWidth)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "To"
                }

                OptionSelector {
                    id: selector
                    objectName: "recipient_selector"
                    options: panel.recipients
                    Box.min_width: Math.max(200, implicitWidth)
                    Box.max_width: Math.max(200, implicitWidth)
                    // Set by the rule above once the chosen text is gone and no "Everyone" is offered.
                    unlisted_text: option_count > 0 ? "Everyone" : ""
                    onChosen: index => {
                        panel.chosen_recipient = panel.current_recipient();
                    }
                }

                Item {
                    objectName: "to_spacer"
                    Box.stretch: 1
                    Box.min_width: 0
                }
            }

            Rectangle {
                objectName: "name_row"
                color: "#282828"
                Box.min_height: 36
                Box.max_height: 36

                BoxRow {
                    anchors.fill: parent
                    left_padding: 6
                    right_padding: 6
                    top_padding: 3
                    bottom_padding: 3
                    spacing: 8

                    Text {
                        objectName: "name_label"
                        text: "Name"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: "#a0a0a0"
                        horizontalAlignment: Text.AlignLeft
                        verticalAlignment: Text.AlignVCenter
                        Box.min_width: 50
                        Box.max_width: 50
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Name"
                    }

                    TextField {
                        id: name_field
                        objectName: "name_field"
                        text: panel.user_name
                        placeholderText: "anonymous"
                        selectByMouse: true
                        Box.stretch: 1
                        Box.min_width: 160
                        onAccepted: panel.commit_name()
                        onActiveFocusChanged: {
                            if (panel.name_focus_seen && !activeFocus)
                                panel.commit_name();
                            panel.name_focus_seen = activeFocus;
                        }
                    }
                }
            }

            BoxRow {
                objectName: "input_row"
                spacing: 8
                Box.min_height: 36
                Box.max_height: 36

                Rectangle {
                    objectName: "message_field"
                    color: "#323232"
                    clip: true
                    Box.stretch: 1
                    Box.min_width: 0

                    TextInput {
                        id: message_input
                        objectName: "message_input"
                        // A screen reader's set value replaces the text as typing does.
                        readonly property bool set_value_as_typed: true
                        x: 8
                        width: parent.width - 16
                        height: 36
                        text: panel.message_text
                        font.pixelSize: 16
                        color: "#dcdcdc"
                        selectionColor: WindowGlobals.style_palette.highlight
                        selectedTextColor: "#000000"
                        verticalAlignment: TextInput.AlignVCenter
                        selectByMouse: true
                        Accessible.role: Accessible.EditableText
                        Accessible.readOnly: false
                        cursorDelegate: Rectangle {
                            width: 1
                            color: "#dcdcdc"
                            visible: message_input.cursorVisible // qmllint disable unqualified
                        }
                        onTextEdited: panel.message_text = text
                        onAccepted: panel.send_message()
                    }
                }

                StyledButton {
                    objectName: "send_button"
                    text: "Send"
                    background: "#963232"
                    Box.min_width: 90
                    Box.max_width: 90
                    onClicked: panel.send_message()
                }
            }
        }
    }
}
