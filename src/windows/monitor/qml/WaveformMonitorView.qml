// WaveformMonitorView: one deck's panel on the Monitor: its waveform picture with cue markers, beside
// the beat boxes, tempo, time, title, artist and setlist offset.
import QtQuick
import Quillmarsh.Deck
import Quillmarsh.Panel
import Quillmarsh.Ui

// Every value comes from the deck's own object on the bridge, so a change on one deck wakes only its
// view. The picture is not drawn here: the view reports its picture's size into the deck's view_size,
// the window's waveform pass renders at that size and puts the result into the deck's waveform_image.
Rectangle {
    id: view
    objectName: "WaveformMonitorView"

    property int deck_number: 0
    // The optional overview strip above the picture, with its picture and played fraction.
    property bool overview_shown: false
    property var overview_image
    property real progress: 0

    readonly property real s: WindowGlobals.ui_scale.scale
    readonly property DeckValues deck: view.deck_number >= 1 && view.deck_number <= WindowGlobals.app_bridge.decks.length
        ? WindowGlobals.app_bridge.decks[view.deck_number - 1] : null
    readonly property bool live: view.deck_number >= 1 && WindowGlobals.app_bridge.live_deck === view.deck_number
    // The fader level, kept within 0..1, as the border's 8-bit alpha.
    readonly property int border_alpha: Math.floor(Math.min(Math.max(view.deck ? view.deck.level : 0, 0), 1) * 255)
    readonly property string tempo_text: view.format_tempo(view.deck ? view.deck.bpm : 0)
    // The picture area the renderer draws at.
    readonly property real column_width: picture_column.width
    readonly property real image_width: picture_column.width
    readonly property real image_height: picture_box.height

    // Exactly two decimals with the locale's decimal separator when that is one ASCII character.
    function format_tempo(value) {
        const fixed = Number(value).toFixed(2);
        const point = Qt.locale().decimalPoint;
        const ascii = point.length === 1 && point.charCodeAt(0) < 128;
        return ascii ? fixed.replace(".", point) : fixed;
    }

    color: "#1e1e1e"
    // The panel needs the taller of its two columns' least heights: the information column's rows with
    // their padding and gaps, or the picture column's overview strip.
    Box.min_height: Math.max(picture_column.minimum_height, info_rows.minimum_height)

    DeckViewSizeReport {
        deck_number: view.deck_number
        view_width: view.image_width
        view_height: view.image_height
    }

    BoxRow {
        id: columns
        objectName: "columns"
        x: (view.width - width) / 2
        y: (view.height - height) / 2
        width: view.width * 0.99
        height: view.height * 0.9

        BoxColumn {
            id: picture_column
            objectName: "picture_column"
            // The gap separates the strip from the picture, so it exists only with the strip.
            spacing: view.overview_shown ? 4 * view.s : 0
            Box.min_width: columns.width * 0.7
            Box.preferred_width: columns.width * 0.7
            Box.max_width: columns.width * 0.7

            Loader {
                id: overview_loader
                objectName: "overview_loader"
                active: view.overview_shown
                visible: view.overview_shown
                Box.min_height: 28 * view.s
                Box.preferred_height: 28 * view.s
                Box.max_height: 28 * view.s
                Box.min_width: 0
                Box.preferred_width: 0
                sourceComponent: WaveformMonitorPart {
                    objectName: "WaveformMonitorPart"
                    image: view.overview_image // qmllint disable unqualified
                    progress: view.progress // qmllint disable unqualified
                }
            }

            Rectangle {
                id: picture_box
                objectName: "picture_box"
                color: "#000000"
                border.width: 1
                border.color: Qt.rgba(1, 80 / 255, 80 / 255, view.border_alpha / 255)
                radius: 0
                Box.min_height: 0
                Box.preferred_height: 0
                Box.stretch: 1

                LiveImage {
                    id: picture
                    objectName: "picture"
                    x: 0
                    y: 0
                    width: picture_box.width
                    height: picture_box.height
                    Accessible.role: Accessible.Graphic
                }

                Binding {
                    target: picture
                    property: "image"
                    value: view.deck ? view.deck.waveform_image : undefined
                    when: view.deck !== null && view.deck.waveform_image !== undefined && view.deck.waveform_image !== null
                }

                MarkerStrip {
                    objectName: "cue_markers"
                    x: 0
                    y: 0
                    width: picture_box.width
                    height: picture_box.height
                    deck_number: view.deck_number
                    cue_markers: view.deck ? view.deck.cues : null
                }

                // The border again over the picture: an opaque picture fills the whole box and would
                // hide the box's own border, which shows the fader level.
                Rectangle {
                    objectName: "picture_frame"
                    x: 0
                    y: 0
                    width: picture_box.width
                    height: picture_box.height
                    color: "transparent"
                    border.width: picture_box.border.width
                    border.color: picture_box.border.color
                    radius: 0
                }
            }
        }

        Rectangle {
            id: info_column
            objectName: "info_column"
            color: view.live ? "#3c5f3c" : "#323232"
            Box.min_width: columns.width * 0.3
            Box.preferred_width: columns.width * 0.3
            Box.max_width: columns.width * 0.3

            Item {
                objectName: "info_clip"
                x: 0
                y: 0
                width: info_column.width
                height: info_column.height
                clip: true

                BoxColumn {
                    id: info_rows
                    objectName: "info_rows"
                    x: 20
                    y: 0
                    width: Math.max(info_column.width - 20, 0)
                    height: info_column.height
                    top_padding: 10
                    spacing: 10
                    // The title block is at most 230 x scale wide and keeps to the rows' left edge.
                    cross_alignment: BoxLayout.Start

                    BoxRow {
                        id: header_row
                        objectName: "header_row"
                        right_padding: 10
                        cross_alignment: BoxLayout.Start
                        // 20 x scale unless the tempo text needs more.
                        readonly property real row_height: Math.max(20 * view.s, Math.ceil(tempo.implicitHeight),
                                                                    beat_boxes.Box.min_height)
                        Box.min_height: header_row.row_height
                        Box.preferred_height: header_row.row_height
                        Box.max_height: header_row.row_height

                        // 120 x scale wide while the row has room; narrower, the boxes give way before
                        // the tempo runs into the time or the time past the column's edge.
                        BeatIndicator {
                            id: beat_boxes
                            objectName: "beat_indicator"
                            beat: view.deck ? view.deck.beat : 0
                            Box.min_width: 15
                            Box.preferred_width: 120 * view.s
                            Box.max_width: 120 * view.s
                            Box.stretch: 0
                            Box.max_height: -1
                        }

                        Item {
                            objectName: "tempo_gap_before"
                            Box.min_width: 0
                            Box.preferred_width: 0
                            Box.stretch: 1
                        }

                        Text {
                            id: tempo
                            objectName: "tempo_text"
                            text: view.tempo_text
                            textFormat: Text.PlainText
                            font.pixelSize: 24 * view.s
                            color: "#d2d2d2"
                            horizontalAlignment: Text.AlignLeft
                            verticalAlignment: Text.AlignTop
                            wrapMode: Text.NoWrap
                            Box.min_width: Math.ceil(implicitWidth)
                            Box.preferred_width: Math.ceil(implicitWidth)
                            Box.stretch: 0
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }

                        Item {
                            objectName: "tempo_gap_after"
                            Box.min_width: 8 * view.s
                            Box.preferred_width: 0
                            Box.stretch: 1
                        }

                        // Its own width; 20 x scale high at the row's top.
                        DeckTimecodeReadout {
                            id: time_readout
                            objectName: "time_readout"
                            text: view.deck ? view.deck.time_text : "00:00:00:00"
                            Box.min_height: 20 * view.s
                            Box.preferred_height: 20 * view.s
                            Box.max_height: 20 * view.s
                        }
                    }

                    // The block of title and artist, at most 230 x scale wide; it takes the rows' spare
                    // height and cuts off whatever does not fit.
                    BoxRow {
                        id: block_row
                        objectName: "block_row"
                        spacing: 10
                        Box.min_height: 0
                        Box.preferred_height: 0
                        Box.stretch: 1

                        Item {
                            id: block
                            objectName: "title_block"
                            clip: true
                            Box.min_width: 0
                            Box.preferred_width: 230 * view.s
                            Box.max_width: 230 * view.s
                            Box.stretch: 1

                            // Each label over its value, wrapped, while both fit the block; else each
                            // label and value on one line, cut at the block's edge, so that the artist
                            // still shows where a long title would push it out of the block.
                            readonly property string title_value: view.deck ? view.deck.title : ""
                            readonly property string artist_value: view.deck ? view.deck.artist : ""
                            readonly property bool stacked: Math.ceil(stacked_title.implicitHeight)
                                + Math.ceil(stacked_artist.implicitHeight) <= block.height

                            // The two-line form as it would stand, measured only.
                            Text {
                                id: stacked_title
                                visible: false
                                width: block.width
                                text: "Track: \n" + block.title_value
                                textFormat: Text.PlainText
                                font.pixelSize: 16 * view.s
                                wrapMode: Text.WordWrap
                            }
                            Text {
                                id: stacked_artist
                                visible: false
                                width: block.width
                                text: "Artist: \n" + block.artist_value
                                textFormat: Text.PlainText
                                font.pixelSize: 16 * view.s
                                wrapMode: Text.WordWrap
                            }

                            BoxColumn {
                                id: block_stack
                                objectName: "block_stack"
                                readonly property real texts_height: Math.ceil(title_text.implicitHeight)
                                    + Math.ceil(artist_text.implicitHeight)
                                x: 0
                                y: 0
                                width: block.width
                                // Never below the two texts: when they do not fit, the artist follows
                                // right under the title and the block's clip cuts the rest.
                                height: Math.max(block.height, block_stack.texts_height)

                                Text {
                                    id: title_text
                                    objectName: "title_text"
                                    text: (block.stacked ? "Track: \n" : "Track: ") + block.title_value
                                    textFormat: Text.PlainText
                                    font.pixelSize: 16 * view.s
                                    color: WindowGlobals.style_palette.foreground
                                    horizontalAlignment: Text.AlignLeft
                                    verticalAlignment: Text.AlignTop
                                    wrapMode: block.stacked ? Text.WordWrap : Text.NoWrap
                                    elide: block.stacked ? Text.ElideNone : Text.ElideRight
                                    Box.min_height: Math.ceil(implicitHeight)
                                    Box.preferred_height: Math.ceil(implicitHeight)
                                    Box.max_height: Math.ceil(implicitHeight)
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }

                                Item {
                                    objectName: "block_gap"
                                    Box.min_height: 0
                                    Box.preferred_height: 0
                                    Box.stretch: 1
                                }

                                Text {
                                    id: artist_text
                                    objectName: "artist_text"
                                    text: (block.stacked ? "Artist: \n" : "Artist: ") + block.artist_value
                                    textFormat: Text.PlainText
                                    font.pixelSize: 16 * view.s
                                    color: WindowGlobals.style_palette.foreground
                                    horizontalAlignment: Text.AlignLeft
                                    verticalAlignment: Text.AlignTop
                                    wrapMode: block.stacked ? Text.WordWrap : Text.NoWrap
                                    elide: block.stacked ? Text.ElideNone : Text.ElideRight
                                    Box.min_height: Math.ceil(implicitHeight)
                                    Box.preferred_height: Math.ceil(implicitHeight)
                                    Box.max_height: Math.ceil(implicitHeight)
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
                        }
                    }

                    BoxRow {
                        id: offset_row
                        objectName: "offset_row"
                        right_padding: 10
                        Box.min_height: Math.ceil(offset_text.implicitHeight)
                        Box.preferred_height: Math.ceil(offset_text.implicitHeight)
                        Box.max_height: Math.ceil(offset_text.implicitHeight)

                        // Right-aligned in the whole row, so the text ends 10 from its right edge.
                        Text {
                            id: offset_text
                            objectName: "offset_text"
                            text: view.deck ? view.deck.setlist_offset : ""
                            textFormat: Text.PlainText
                            font.family: "7-segment"
                            font.pixelSize: 20 * view.s
                            color: WindowGlobals.style_palette.foreground
                            horizontalAlignment: Text.AlignRight
                            verticalAlignment: Text.AlignTop
                            wrapMode: Text.NoWrap
                            Box.min_width: Math.ceil(implicitWidth)
                            Box.preferred_width: Math.ceil(implicitWidth)
                            Box.stretch: 1
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }
}
