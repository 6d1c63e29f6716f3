// MonitorPartA: the Monitor's zoom strip, three buttons at its right end that zoom every deck's waveform
// in, out or back together, and the hint to the right-click menu after the pointer rests on it.
import QtQuick
import Quillmarsh.Deck
import Quillmarsh.Ui

Item {
    id: strip
    objectName: "MonitorPartA"

    property string help_text: "Right Click (=ↀωↀ=)"
    // The help popup the strip has open, 0 when none.
    readonly property alias popup_id: help.popup_id
    readonly property alias help_area: help

    // 1 zooms in, -1 out, 0 back to the default zoom.
    signal zoom(real step)

    // 35 high: the 30 px buttons and 5 below them; as wide as three buttons and their gaps at least.
    Box.min_height: 35
    Box.preferred_height: 35
    Box.max_height: 35
    Box.min_width: 105
    Box.preferred_width: 105
    Box.stretch: 1

    // Observes the pointer only: presses reach the content under the strip (drag, double click, menu).
    HelpArea {
        id: help
        objectName: "help_area"
        x: 0
        y: 0
        width: strip.width
        height: strip.height
        help_text: strip.help_text
        popup_name: "MonitorHelpPopup"
    }

    BoxRow {
        id: buttons
        objectName: "button_row"
        x: 0
        y: 0
        width: strip.width
        height: strip.height
        spacing: 5
        cross_alignment: BoxLayout.Start

        Item {
            objectName: "spacer"
            Box.min_width: 0
            Box.preferred_width: 0
            Box.stretch: 1
            Box.min_height: Math.max(strip.height - 5, 0)
            Box.max_height: Math.max(strip.height - 5, 0)
        }

        SharedWidget {
            objectName: "zoom_in"
            text: "+"
            background: "#4a4a4a"
            Box.min_width: 30
            Box.max_width: 30
            Box.stretch: 1
            Box.min_height: 30
            Box.max_height: 30
            onClicked: strip.zoom(1.0)
        }

        SharedWidget {
            objectName: "zoom_out"
            text: "-"
            background: "#4a4a4a"
            Box.min_width: 30
            Box.max_width: 30
            Box.stretch: 1
            Box.min_height: 30
            Box.max_height: 30
            onClicked: strip.zoom(-1.0)
        }

        SharedWidget {
            objectName: "zoom_reset"
            icon: Qt.resolvedUrl("icons/refresh.svg")
            background: "#4a4a4a"
            Box.min_width: 30
            Box.max_width: 30
            Box.stretch: 1
            Box.min_height: 30
            Box.max_height: 30
            onClicked: strip.zoom(0.0)
        }
    }
}
