// DeckPanelCompact: the compact deck strip of the stacked layout and the deck windows: header, one info bar, beat, overview, waveform.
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
    // Many decks share the window's height, so the strip appears only in taller windows then.
    readonly property real overview_height: WindowGlobals.app_bridge.visible_decks >= 5
                                            ? PanelText.overview_height(WindowGlobals.ui_scale.height, 970, 1300)
                                            : PanelText.overview_height(WindowGlobals.ui_scale.height, 900, 1120)
    readonly property real played_width: overview_strip.played_width
    readonly property real info_bar_height: info_bar.height
    readonly property real waveform_view_width: waveform_row.view_width
    readonly property real waveform_view_height: Math.max(0, waveform_row.height - 20)
    readonly property int context_menu_popup: title_area.context_menu_popup
    readonly property int title_tooltip_popup: title_area.title_tooltip_popup
    readonly property int time_tooltip_popup: time_touch.time_tooltip_popup
    // The pickers' own height: their text, but at least 30 x s.
    readonly property real picker_height: Math.max(Math.ceil(source_picker.implicitHeight), 30 * s)
    readonly property string bpm_text: PanelText.bpm_text(bpm)
    readonly property color border_color: PanelText.border_color(level)

    color: "#181818"
    // What the host's layout reads: the header beside the main column, the taller of the two.
    Box.min_width: columns.minimum_width
    Box.min_height: Math.max(deck_header.Box.min_height, main_column.minimum_height)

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

    BoxRow {
        id: columns
        objectName: "panel_columns"
        x: 0
        y: 0
        width: panel.width
        height: panel.height
        spacing: 0

        DeckHeader {
            id: deck_header
            objectName: "deck_header"
            deck_number: panel.deck_number
            live_deck: panel.live_deck
            Box.percent: 10
            onClicked: actions.header_clicked()
            onRight_clicked: actions.header_right_clicked()
        }

        BoxColumn {
            id: main_column
            objectName: "main_column"
            spacing: 0
            Box.stretch: 1

            Rectangle {
                id: info_bar
                objectName: "info_bar"
                color: "transparent"
                border.width: 2
                border.color: panel.border_color
                radius: 0
                Box.min_width: info_content.minimum_width
                Box.min_height: 40 * panel.s
                Box.max_height: 60 * panel.s
                Box.preferred_height: Math.max(title_area.implicitHeight, time_touch.implicitHeight,
                                               Math.ceil(offset_text_view.implicitHeight),
                                               Math.ceil(bpm_label.implicitHeight), panel.picker_height)

                Item {
                    objectName: "info_bar_clip"
                    anchors.fill: parent
                    clip: true

                    BoxRow {
                        id: info_content
                        anchors.fill: parent
                        spacing: 10
                        left_padding: 10
                        right_padding: 10

                        DeckTitleArea {
                            id: title_area
                            objectName: "title_area"
                            title: panel.title
                            artist: panel.artist
                            font_size: 18 * panel.s
                            actions: actions
                            menu_name: "DeckPanelContextMenuB"
                            help_name: "DeckPanelHelpPopupD"
                        }

                        DeckTimeCell {
                            id: time_touch
                            objectName: "time_touch"
                            time_text: panel.time_text
                            readout_width: 130
                            actions: actions
                            help_name: "DeckPanelHelpPopupC"
                        }

                        Item {
                            id: offset_area
                            objectName: "offset_area"
                            Box.min_width: 0
                            Box.preferred_width: 0
                            Box.max_width: 90
                            Box.stretch: 1

                            Item {
                                objectName: "offset_clip"
                                x: 0
                                y: 0
                                width: offset_area.width
                                height: offset_area.height
                                clip: true

                                Text {
                                    id: offset_text_view
                                    objectName: "offset_text_view"
                                    x: 0
                                    width: offset_area.width
                                    height: Math.ceil(implicitHeight)
                                    y: (offset_area.height - height) / 2
                                    text: panel.setlist_offset
                                    font.family: "7-Segment"
                                    font.pixelSize: 18 * panel.s
                                    color: WindowGlobals.style_palette.foreground
                                    horizontalAlignment: Text.AlignRight
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                    wrapMode: Text.NoWrap
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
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

                        BoxRow {
                            objectName: "picker_row"
                            spacing: 5
                            Box.min_width: 200
                            Box.max_width: 200

                            OptionSelector {
                                id: source_picker
                                objectName: "source_picker"
                                options: panel.source_addresses
                                current_index: panel.source_address_index
                                help_text: "Click to select a data source"
                                background: "#282828"
                                auto_select: false
                                // Centred in the bar at its own height; the two share the row's width left over equally.
                                Box.max_height: panel.picker_height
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
                                Box.max_height: panel.picker_height
                                Box.stretch: 1
                                onChosen: index => actions.number_chosen(index)
                            }
                        }
                    }
                }
            }

            Item {
                objectName: "beat_row"
                Box.min_height: 15
                Box.preferred_height: 15
                Box.max_height: 15

                BeatIndicator {
                    objectName: "beat_indicator"
                    x: 10
                    y: 5
                    width: Math.max(0, parent.width - 20)
                    height: Math.max(0, parent.height - 5)
                    beat: panel.beat
                }
            }

            Item {
                readonly property real row_height: panel.overview_height > 0 ? panel.overview_height + 10 : 0
                objectName: "overview_row"
                Box.min_height: row_height
                Box.preferred_height: row_height
                Box.max_height: row_height

                DeckOverviewStrip {
                    id: overview_strip
                    objectName: "overview_strip"
                    x: 10
                    y: panel.overview_height > 0 ? 10 : 0
                    width: Math.max(0, parent.width - 20)
                    height: panel.overview_height
                    image: panel.window_image
                    progress: panel.progress
                }
            }

            DeckWaveformArea {
                id: waveform_row
                objectName: "waveform_row"
                padding: 10
                deck_number: panel.deck_number
                waveform_image: panel.waveform_image
                cues: panel.cues
                actions: actions
                Box.stretch: 3
            }
        }
    }
}
