// DeckPanel: the grid deck panel: header and source pickers beside the info bar, beat, overview, waveform and cue list.
import QtQuick
import Quillmarsh.Deck
import Quillmarsh.Ui
import "PanelText.js" as PanelText

Rectangle {
    id: panel

    // Inputs; the host binds each to its deck's row of the bridge (DeckRowValues does the lookup).
    property int deck_number: 0
    property int live_deck: 0
    property string title: "hfhdsuihfdiufdishlfudi"
    property string artist
    property string time_text: "00:00:00:00"
    property string setlist_offset
    property real bpm: 0
    property real level: 0
    property real progress: 0
    property int beat: 0
    property var window_image
    property var waveform_image
    property var cues: null
    property var source_addresses: ["127.0.0.1", "192.168.1.1"]
    property int source_address_index: -1
    property int source_deck_index: -1
    readonly property var number_options: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"]

    readonly property real s: WindowGlobals.ui_scale.scale
    readonly property real overview_height: PanelText.overview_height(WindowGlobals.ui_scale.height, 620, 820)
    readonly property real played_width: overview_strip.played_width
    readonly property real waveform_view_width: waveform_row.view_width
    readonly property real waveform_view_height: waveform_row.height
    readonly property int context_menu_popup: title_area.context_menu_popup
    readonly property int title_tooltip_popup: title_area.title_tooltip_popup
    readonly property int time_tooltip_popup: time_touch.time_tooltip_popup
    readonly property string bpm_text: PanelText.bpm_text(bpm)
    readonly property color border_color: PanelText.border_color(level)

    color: "#181818"

    DeckActions {
        id: actions
        deck_number: panel.deck_number
        live_deck: panel.live_deck
        title: panel.title
        source_addresses: panel.source_addresses
    }

    DeckViewSizeReport {
        deck_number: panel.deck_number
        view_width: panel.waveform_view_width
        view_height: panel.waveform_view_height
    }

    Item {
        objectName: "panel_clip"
        anchors.fill: parent
        clip: true

        BoxRow {
            objectName: "content_row"
            x: 0
            y: 0
            width: panel.width
            height: Math.max(0, panel.height - 10)
            spacing: 10
            right_padding: 10

            BoxColumn {
                objectName: "side_column"
                spacing: 5
                Box.min_width: 160 * panel.s

                DeckHeader {
                    objectName: "deck_header"
                    deck_number: panel.deck_number
                    live_deck: panel.live_deck
                    Box.stretch: 1
                    onClicked: actions.header_clicked()
                    onRight_clicked: actions.header_right_clicked()
                }

                BoxRow {
                    objectName: "picker_row"
                    spacing: 5
                    Box.min_height: 30

                    OptionSelector {
                        objectName: "source_picker"
                        options: panel.source_addresses
                        current_index: panel.source_address_index
                        help_text: "Click to select a data source"
                        background: "#282828"
                        auto_select: false
                        Box.min_width: 110
                        Box.stretch: 1
                        onChosen: index => actions.source_chosen(index)
                    }

                    OptionSelector {
                        objectName: "number_picker"
                        options: panel.number_options
                        current_index: panel.source_deck_index
                        background: "#282828"
                        auto_select: false
                        min_popup_width: 80
                        Box.min_width: 45
                        onChosen: index => actions.number_chosen(index)
                    }
                }
            }

            BoxColumn {
                id: main_column
                objectName: "main_column"
                spacing: 10
                Box.stretch: 9

                Rectangle {
                    id: info_bar
                    objectName: "info_bar"
                    color: "transparent"
                    border.width: 2
                    border.color: panel.border_color
                    radius: 0
                    Box.min_height: 40 * panel.s
                    Box.max_height: 60 * panel.s
                    Box.preferred_height: Math.max(Math.ceil(bpm_label.implicitHeight), time_touch.implicitHeight)

                    BoxRow {
                        anchors.fill: parent
                        spacing: 10
                        left_padding: 5
                        right_padding: 5

                        DeckTitleArea {
                            id: title_area
                            objectName: "title_area"
                            title: panel.title
                            artist: panel.artist
                            font_size: 18 * panel.s
                            actions: actions
                            help_name: "DeckPanelHelpPopupB"
                        }

                        Text {
                            id: bpm_label
                            objectName: "bpm_text"
                            text: panel.bpm_text
                            font.pixelSize: 18 * panel.s
                            color: WindowGlobals.style_palette.foreground
                            horizontalAlignment: Text.AlignRight
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.NoWrap
                            Box.min_width: 110 * panel.s
                            Box.max_width: 110 * panel.s
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }

                        DeckTimeCell {
                            id: time_touch
                            objectName: "time_touch"
                            time_text: panel.time_text
                            readout_width: 130 * panel.s
                            actions: actions
                            help_name: "DeckPanelHelpPopupA"
                        }
                    }
                }

                BeatIndicator {
                    objectName: "beat_indicator"
                    beat: panel.beat
                }

                Item {
                    objectName: "overview_row"
                    Box.min_height: panel.overview_height
                    Box.preferred_height: panel.overview_height
                    Box.max_height: panel.overview_height

                    DeckOverviewStrip {
                        id: overview_strip
                        objectName: "overview_strip"
                        x: 0
                        y: 0
                        width: parent.width
                        height: panel.overview_height
                        image: panel.window_image
                        progress: panel.progress
                    }
                }

                DeckWaveformArea {
                    id: waveform_row
                    objectName: "waveform_row"
                    deck_number: panel.deck_number
                    waveform_image: panel.waveform_image
                    cues: panel.cues
                    actions: actions
                    Box.min_height: 80 * panel.s
                    Box.preferred_height: 110 * panel.s
                    Box.max_height: 110 * panel.s
                }

                BoxRow {
                    id: bottom_row
                    objectName: "bottom_row"
                    spacing: 10
                    Box.stretch: 1
                    Box.min_height: Math.max(60 * panel.s, minimum_height)

                    Item {
                        id: cue_cell
                        objectName: "cue_cell"
                        Box.min_width: 0
                        Box.preferred_width: 0
                        Box.stretch: 1

                        DeckCueList {
                            objectName: "cue_list"
                            x: 0
                            y: 0
                            cues: panel.cues
                            row_width: cue_cell.width
                            list_height: cue_cell.height
                        }
                    }

                    BoxColumn {
                        objectName: "offset_column"
                        Box.min_width: 90

                        Item {
                            objectName: "offset_spacer"
                            Box.stretch: 1
                        }

                        Text {
                            objectName: "offset_text_view"
                            text: panel.setlist_offset
                            font.family: "7-Segment"
                            font.pixelSize: 18 * panel.s
                            color: WindowGlobals.style_palette.foreground
                            horizontalAlignment: Text.AlignRight
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.NoWrap
                            Box.min_height: Math.ceil(implicitHeight)
                            Box.preferred_height: Math.ceil(implicitHeight)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }
}
