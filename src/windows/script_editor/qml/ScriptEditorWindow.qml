// ScriptEditorWindow: one Lua script at a time. The plain text while the editor has the focus, the
// coloured copy the program writes into `highlighted_source` while it has not; every edit leaves as
// `text_edited`, whose handler writes `compile_ok` and `compile_error` before it returns; Tab leaves as
// `tab_pressed` and comes back as a new `script_source` with the cursor placed after the spaces.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Ui

AppWindow {
    id: root
    objectName: "ScriptEditorWindow"

    title: "Script Editor - " + script_name + " : " + script_context
    width: 700
    height: 500

    property int script_id: 0
    property string script_name: ""
    property string script_context: ""
    property string script_source: ""
    property alias editor_text: editor.text
    property string highlighted_source: ""
    property string placeholder_text: ""
    property bool compile_ok: true
    property string compile_error: ""
    property string last_run_error: ""

    signal text_edited(string text, int id, string name)
    signal tab_pressed(string text, int cursor)
    signal highlight(string source)
    signal close_window()

    // Set while the program loads a text: a loaded text is not an edit.
    property bool loading_text: false
    // The editor's text as last reported.
    property string seen_text: ""

    // The editor's text as the program loads it (not an edit).
    function load_editor_text(text) {
        root.loading_text = true;
        editor.text = text;
        root.loading_text = false;
    }

    // Anchor and cursor at the offset (a UTF-16 index, clamped): nothing selected.
    function place_cursor(offset) {
        const at = Math.max(0, Math.min(offset, editor.length));
        editor.select(at, at);
        editor.cursorPosition = at;
    }

    onScript_sourceChanged: {
        root.load_editor_text(root.script_source);
        root.highlight(root.script_source);
    }

    // The cursor at least 12 px inside the left, right and top edges and 36 px above the bottom one,
    // never beyond the content.
    function follow_cursor() {
        const r = editor.cursorRectangle;
        const w = scroll_area.width;
        const h = scroll_area.height;
        let vx = -scroll_area.contentX;
        let vy = -scroll_area.contentY;
        if (vx + r.x < 12)
            vx = Math.min(0, Math.max(w - editor.width, 12 - r.x));
        else if (vx + r.x > w - 12)
            vx = Math.min(0, Math.max(w - editor.width, w - r.x - 12));
        if (vy + r.y < 12)
            vy = Math.min(0, Math.max(h - editor.height, 12 - r.y));
        else if (vy + r.y > h - 12 - 24)
            vy = Math.min(0, Math.max(h - editor.height, h - r.y - 12 - 24));
        scroll_area.contentX = -vx;
        scroll_area.contentY = -vy;
    }

    Rectangle {
        id: background
        objectName: "background"
        anchors.fill: parent
        color: root.compile_ok ? "#1e1e1e" : "#460000"

        ColumnLayout {
            id: main_layout
            objectName: "main_layout"
            anchors.fill: parent
            anchors.margins: 10
            spacing: 0

            Rectangle {
                id: editor_box
                objectName: "editor_box"
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: "transparent"
                border.width: 1
                border.color: "#646464"

                Item {
                    id: editor_frame
                    objectName: "editor_frame"
                    width: editor_box.width * 0.97
                    height: editor_box.height * 0.97
                    x: (editor_box.width - width) / 2
                    y: (editor_box.height - height) / 2

                    Flickable {
                        id: scroll_area
                        objectName: "scroll_area"
                        anchors.fill: parent
                        clip: true
                        interactive: false
                        boundsBehavior: Flickable.StopAtBounds
                        contentWidth: Math.max(width, Math.ceil(editor.contentWidth) + 20)
                        contentHeight: Math.max(height, Math.ceil(editor.contentHeight) + 20)
                        ScrollBar.vertical: ScrollBar {
                            objectName: "scroll_bar"
                        }

                        TextEdit {
                            id: highlighted_view
                            objectName: "highlighted_view"
                            width: scroll_area.contentWidth
                            height: scroll_area.contentHeight
                            textFormat: TextEdit.RichText
                            readOnly: true
                            activeFocusOnPress: false
                            selectByMouse: false
                            wrapMode: TextEdit.NoWrap
                            font.pixelSize: 16
                            tabStopDistance: editor.tabStopDistance
                            color: "#c8c8c8"
                            text: root.highlighted_source
                            visible: !editor.activeFocus
                            enabled: false
                        }

                        TextEdit {
                            id: editor
                            objectName: "editor"
                            width: scroll_area.contentWidth
                            height: scroll_area.contentHeight
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.NoWrap
                            font.pixelSize: 16
                            tabStopDistance: space_metrics.advanceWidth("    ")
                            selectByMouse: true
                            cursorVisible: activeFocus
                            color: activeFocus ? "#c8c8c8" : "#00000000"
                            selectionColor: WindowGlobals.style_palette.highlight
                            selectedTextColor: WindowGlobals.style_palette.highlighted_text
                            Accessible.role: Accessible.EditableText
                            Accessible.name: text
                            Accessible.editable: true

                            FontMetrics {
                                id: space_metrics
                                font: editor.font
                            }

                            Keys.onPressed: event => {
                                if (event.key === Qt.Key_Tab && event.text === "\t"
                                        && !(event.modifiers & Qt.ShiftModifier)) {
                                    root.tab_pressed(editor.text, editor.cursorPosition);
                                    event.accepted = true;
                                } else {
                                    event.accepted = false;
                                }
                            }
                            // A user edit: a text that differs from the last one seen (the editor may
                            // report one text twice).
                            onTextChanged: {
                                if (editor.text === root.seen_text)
                                    return;
                                root.seen_text = editor.text;
                                if (!root.loading_text)
                                    root.text_edited(editor.text, root.script_id, root.script_name);
                            }
                            onActiveFocusChanged: {
                                if (!activeFocus)
                                    root.highlight(editor.text);
                            }
                            onCursorRectangleChanged: root.follow_cursor()
                        }

                        Text {
                            id: placeholder
                            objectName: "placeholder"
                            width: scroll_area.contentWidth
                            height: scroll_area.contentHeight
                            font.pixelSize: 16
                            color: "#787878"
                            text: root.placeholder_text
                            textFormat: Text.PlainText
                            visible: editor.length === 0 && !editor.activeFocus
                            Accessible.name: root.placeholder_text
                        }
                    }
                }
            }

            Rectangle {
                id: status_area
                objectName: "status_area"
                Layout.fillWidth: true
                readonly property real share: (background.height - 20) * 0.15
                Layout.preferredHeight: share
                Layout.minimumHeight: share
                Layout.maximumHeight: share
                color: "#1e1e1e"
                clip: true

                Column {
                    id: status_layout
                    objectName: "status_layout"
                    width: parent.width
                    topPadding: 4
                    spacing: 4

                    // The compile error: made while there is one.
                    Loader {
                        objectName: "ScriptEditorPartA"
                        width: status_layout.width
                        active: root.compile_error !== ""
                        visible: active
                        sourceComponent: Text {
                            text: root.compile_error // qmllint disable unqualified
                            textFormat: Text.PlainText
                            color: "#ff0000"
                            font.pixelSize: 14
                            wrapMode: Text.WordWrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: root.compile_error // qmllint disable unqualified
                        }
                    }
                    // The script's last run failure: made while there is one.
                    Loader {
                        objectName: "ScriptEditorPartB"
                        width: status_layout.width
                        active: root.last_run_error !== ""
                        visible: active
                        sourceComponent: Text {
                            text: "Last run failed " + root.last_run_error // qmllint disable unqualified
                            textFormat: Text.PlainText
                            color: "#ff9600"
                            font.pixelSize: 14
                            wrapMode: Text.WordWrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }
}
