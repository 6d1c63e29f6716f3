// DeckTimeCell: a deck panel's time readout; a right press asks for the other time display (elapsed or remaining).
import QtQuick
import Quillmarsh.Deck
import Quillmarsh.Ui
import "PanelText.js" as PanelText

MouseArea {
    id: cell

    property string time_text: "00:00:00:00"
    property real readout_width: 130
    property DeckActions actions
    // The objectName of the help popup it opens (its panel's own name).
    property string help_name
    readonly property alias time_tooltip_popup: time_tooltip_area.popup_id

    // The cell is as wide as the readout's own text.
    Box.min_width: time_readout.implicitWidth
    Box.preferred_width: time_readout.implicitWidth
    Box.max_width: time_readout.implicitWidth
    implicitHeight: time_readout.implicitHeight

    acceptedButtons: Qt.LeftButton | Qt.RightButton
    onPressed: mouse => cell.actions.time_pressed(mouse.button)

    DeckTimecodeReadout {
        id: time_readout
        objectName: "time_readout"
        width: cell.readout_width
        height: Math.max(implicitHeight, Box.min_height)
        x: (cell.width - width) / 2
        y: (cell.height - height) / 2
        text: cell.time_text
    }

    HelpArea {
        id: time_tooltip_area
        objectName: "time_tooltip_area"
        x: 0
        y: 0
        width: cell.width
        height: cell.height
        help_text: PanelText.kTimeHelpText
        popup_name: cell.help_name
    }
}
