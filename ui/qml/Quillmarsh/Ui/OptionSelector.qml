// OptionSelector: the drop-down picker; a click opens its option list below the field, or above it when it would not fit.
import QtQuick
import QtQuick.Shapes
import Quillmarsh.Ui

Item {
    id: selector

    // Option texts in list order: a JS array of strings or a list model whose rows are texts.
    property var options: ["Option 1", "Option 2", "Option 3"]
    property int current_index: 0
    // Shown while current_index is no row of the list: a stored value the list does not offer (an
    // address of an interface that is down, say), kept until the user picks a row.
    property string unlisted_text: ""
    property color background: "#141414"
    property string help_text
    property bool auto_select: true
    property real min_popup_width: 120
    // Handle of the open list, 0 when none.
    property int popup_id: 0
    // Whether the list is shown, also after it closed itself (where popup_id goes stale).
    property bool list_open: false

    readonly property int option_count: options ? (options.length !== undefined ? options.length
                                                                                 : (options.count !== undefined ? options.count : 0)) : 0
    readonly property string current_text: current_index >= 0 && current_index < option_count
                                           ? option_text(current_index) : unlisted_text
    readonly property real popup_height: option_count * 30
    readonly property real popup_width: isNaN(width) ? min_popup_width
                                                     : isNaN(min_popup_width) ? width : Math.max(width, min_popup_width)
    // The field's top in its window; refreshed when the field moves and whenever the list opens.
    property real window_y: 0
    readonly property bool opens_upward: height + window_y + popup_height > WindowGlobals.ui_scale.height
    readonly property real arrow_y: (height - 17 * WindowGlobals.ui_scale.scale) / 2

    signal chosen(int index)

    implicitWidth: Math.ceil(value_text.implicitWidth) + 10 * WindowGlobals.ui_scale.scale + 15
    implicitHeight: value_text.implicitHeight
    Box.min_width: 10 * WindowGlobals.ui_scale.scale + 15
    Box.min_height: Math.max(Math.ceil(value_text.implicitHeight), 30 * WindowGlobals.ui_scale.scale)

    function option_text(index) {
        if (index < 0 || index >= option_count)
            return "";
        if (options.length !== undefined)
            return String(options[index]);
        return String(options.get(index));
    }

    function update_window_y() {
        window_y = selector.mapToItem(null, 0, 0).y;
    }

    function open_list() {
        if (popup_id !== 0)
            WindowGlobals.popups.close(popup_id);
        update_window_y();
        const at = selector.mapToItem(null, 0, opens_upward ? -popup_height : height);
        // A press in another window never reaches this one, so the list also closes when another
        // window takes the focus; else the first click back here would land on a row left open.
        popup_id = WindowGlobals.popups.open(list_component, at.x, at.y,
                               PopupService.CloseOnPressOutside | PopupService.CloseOnDeactivate, {});
        list_open = popup_id !== 0;
    }

    function pick(index) {
        if (auto_select)
            current_index = index;
        selector.chosen(index);
        const open = popup_id;
        popup_id = 0;
        list_open = false;
        if (open !== 0)
            WindowGlobals.popups.close(open);
    }

    onYChanged: update_window_y()
    onParentChanged: update_window_y()
    Component.onCompleted: update_window_y()
    Component.onDestruction: {
        if (popup_id !== 0)
            WindowGlobals.popups.close(popup_id);
    }

    Connections {
        target: WindowGlobals.popups
        function onClosed(id) {
            if (id === selector.popup_id)
                selector.list_open = false;
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: selector.open_list()
    }

    Rectangle {
        objectName: "field"
        anchors.fill: parent
        color: selector.background

        Item {
            anchors.fill: parent
            clip: true

            BoxRow {
                anchors.fill: parent
                left_padding: 5
                right_padding: 5
                spacing: 5

                Text {
                    id: value_text
                    objectName: "value_text"
                    text: selector.current_text
                    color: WindowGlobals.style_palette.foreground
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Box.stretch: 1
                    Box.min_width: 0
                    Accessible.name: selector.current_text
                }

                Item {
                    objectName: "chevron_cell"
                    Box.min_width: 10 * WindowGlobals.ui_scale.scale
                    Box.preferred_width: 10 * WindowGlobals.ui_scale.scale
                    Box.max_width: 10 * WindowGlobals.ui_scale.scale

                    Shape {
                        objectName: "chevron"
                        x: 0
                        y: selector.arrow_y
                        width: 10 * WindowGlobals.ui_scale.scale
                        height: 17 * WindowGlobals.ui_scale.scale
                        antialiasing: true
                        ShapePath {
                            strokeColor: "#ffffff"
                            strokeWidth: 2
                            fillColor: "transparent"
                            scale: Qt.size(WindowGlobals.ui_scale.scale, WindowGlobals.ui_scale.scale)
                            startX: 0; startY: 5
                            PathLine { x: 5; y: 0 }
                            PathLine { x: 10; y: 5 }
                            PathLine { x: 0; y: 5 }
                            PathMove { x: 0; y: 12 }
                            PathLine { x: 5; y: 17 }
                            PathLine { x: 10; y: 12 }
                            PathLine { x: 0; y: 12 }
                        }
                    }
                }
            }
        }
    }

    Loader {
        objectName: "OptionSelectorPart"
        anchors.fill: parent
        active: selector.help_text !== ""
        sourceComponent: HelpArea {
            objectName: "help_area"
            help_text: selector.help_text // qmllint disable unqualified
            popup_name: "OptionSelectorHelpPopup"
            // The help opens just below the pointer, over the first row of a list opened downward.
            suppressed: selector.list_open // qmllint disable unqualified
        }
    }

    Component {
        id: list_component

        Rectangle {
            objectName: "OptionSelectorPopup"
            width: selector.popup_width // qmllint disable unqualified
            height: selector.popup_height // qmllint disable unqualified
            color: "#000000"
            clip: true

            Repeater {
                model: selector.options // qmllint disable unqualified
                delegate: OptionSelectorRow {
                    required property int index
                    text: selector.option_text(index) // qmllint disable unqualified
                    row_index: index
                    row_width: selector.popup_width // qmllint disable unqualified
                    is_current: index === selector.current_index // qmllint disable unqualified
                    onPicked: selector.pick(index) // qmllint disable unqualified
                }
            }
        }
    }
}
