// MonitorContextMenu: the Monitor's right-click menu, "Close", "Floating", "Static Waveforms" and
// "Fullscreen". A click on a row tells the content that opened the menu, which acts and closes the menu;
// the ticks follow that content's flags while the menu is open.
import QtQuick

Item {
    id: menu
    objectName: "MonitorContextMenu"

    // The flags of the content that opened the menu, bound by it: the menu holds no state of its own.
    property bool floating: false
    property bool static_waveforms: false
    property bool fullscreen: false
    // Told by the popup service.
    property int popup_id: 0

    // A row was clicked: 0 "Close", 1 "Floating", 2 "Static Waveforms", 3 "Fullscreen". The content acts,
    // then closes the menu.
    signal chosen(int row)

    width: 180
    height: 128

    Rectangle {
        objectName: "panel"
        x: 0
        y: 0
        width: 180
        height: 128
        color: "#282828"
        border.width: 1
        border.color: "#464646"
        radius: 4

        MonitorMenuRow {
            objectName: "close_row"
            row_index: 0
            onChosen: menu.chosen(0)
            label: "Close"
            checkable: false
        }

        MonitorMenuRow {
            objectName: "floating_row"
            row_index: 1
            onChosen: menu.chosen(1)
            label: "Floating"
            checked: menu.floating
        }

        MonitorMenuRow {
            objectName: "static_row"
            row_index: 2
            onChosen: menu.chosen(2)
            label: "Static Waveforms"
            checked: menu.static_waveforms
        }

        MonitorMenuRow {
            objectName: "fullscreen_row"
            row_index: 3
            onChosen: menu.chosen(3)
            label: "Fullscreen"
            checked: menu.fullscreen
        }
    }
}
