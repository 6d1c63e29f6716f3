// DeckTitleArea: a deck panel's title cell: the elided title, its context menu and its title-and-artist help.
import QtQuick
import Quillmarsh.Ui
import "PanelText.js" as PanelText

Item {
    id: area

    property string title
    property string artist
    property real font_size: 18
    // The owning panel's handlers; the menu entries raise their callbacks through them.
    property DeckActions actions
    // The objectNames of the context menu and the help popup it opens (its panel's own names).
    property string menu_name: "DeckPanelContextMenu"
    property string help_name
    // Id of the open context menu, 0 when none.
    property int context_menu_popup: 0
    readonly property alias title_tooltip_popup: title_tooltip_area.popup_id
    readonly property string help_text: PanelText.title_help_text(title, artist)

    // Opens the menu with its corner at (x, y) of the touch area; a second press replaces the first menu.
    function open_context_menu(x, y) {
        const at = title_touch.mapToItem(null, x, y);
        const previous = context_menu_popup;
        context_menu_popup = 0;
        if (previous !== 0)
            WindowGlobals.popups.close(previous);
        context_menu_popup = WindowGlobals.popups.open(menu_component, at.x, at.y, PopupService.CloseOnPressOutside, {});
    }

    // Closes the menu before an entry's callback runs, so a handler never finds it still open.
    function close_context_menu() {
        const open = context_menu_popup;
        context_menu_popup = 0;
        if (open !== 0)
            WindowGlobals.popups.close(open);
    }

    Box.min_width: 0
    Box.preferred_width: 0
    Box.stretch: 1

    Connections {
        target: WindowGlobals.popups
        // A press outside closes the menu without the panel's help; forget its id then.
        function onClosed(id) {
            if (id === area.context_menu_popup)
                area.context_menu_popup = 0;
        }
    }

    Component.onDestruction: close_context_menu()

    Item {
        objectName: "title_clip"
        x: 0
        y: 0
        width: area.width
        height: area.height
        clip: true

        MouseArea {
            id: title_touch
            objectName: "title_touch"
            x: 0
            y: 0
            width: area.width
            height: area.height
            acceptedButtons: Qt.RightButton
            onPressed: mouse => area.open_context_menu(mouse.x, mouse.y)

            Text {
                id: title_text
                objectName: "title_text"
                x: 5
                width: Math.max(0, area.width - 10)
                height: Math.ceil(implicitHeight)
                y: (area.height - height) / 2
                text: area.title
                textFormat: Text.PlainText
                font.pixelSize: area.font_size
                color: WindowGlobals.style_palette.foreground
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: area.title
            }
        }

        HelpArea {
            id: title_tooltip_area
            objectName: "title_tooltip_area"
            x: 0
            y: 0
            width: area.width
            height: area.height
            help_text: area.help_text
            popup_name: area.help_name
            // The help would open over the menu's rows (8 below the pointer, where the menu starts):
            // while the menu is open the help closes and waits.
            suppressed: area.context_menu_popup !== 0
        }
    }

    Component {
        id: menu_component

        DeckPanelContextMenu {
            objectName: area.menu_name // qmllint disable unqualified
            onPopout_chosen: {
                area.close_context_menu(); // qmllint disable unqualified
                area.actions.pop_out();
            }
            onCue_editor_chosen: {
                area.close_context_menu(); // qmllint disable unqualified
                area.actions.open_in_cue_editor();
            }
        }
    }
}
