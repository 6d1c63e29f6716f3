// TrackReadout: one deck in a small area: beat boxes, deck number beside the overview, title, artist, time, BPM.
import QtQuick
import Quillmarsh.Ui

Item {
    id: readout

    // Inputs; the host binds each to its deck's values.
    property int deck_number: 0
    property string title: "hfhdsuihfdiufdishlfudi"
    property string artist
    property string time_text: "00:00:00:00"
    property real bpm: 0
    property int beat: 0
    property real progress: 0
    property var overview_image

    readonly property real s: WindowGlobals.ui_scale.scale
    readonly property string bpm_text: readout.tempo_text(bpm)
    readonly property string info_tooltip: markdown_plain(title) + "\\\n" + markdown_plain(artist)
    // Played fraction kept within 0..1; NaN shades nothing.
    readonly property real played_width: overview_strip.width * (progress > 0 ? Math.min(progress, 1) : 0)
    readonly property alias tooltip_popup: tooltip_area.popup_id

    // Two decimals with the locale's decimal separator (when it is one ASCII character), or "--.-- BPM"
    // for a tempo that is not above 0 (NaN included).
    function tempo_text(value) {
        const number = Number(value);
        if (!(number > 0))
            return "--.-- BPM";
        const point = Qt.locale().decimalPoint;
        const fixed = number.toFixed(2);
        const ascii = point.length === 1 && point.charCodeAt(0) < 128;
        return (ascii ? fixed.replace(".", point) : fixed) + " BPM";
    }

    // Backslash before every ASCII punctuation mark, so markdown shows the text exactly as typed.
    function markdown_plain(text) {
        return String(text).replace(/[!-\/:-@\[-`{-~]/g, "\\$&");
    }

    // What a host's layout reads: the rows' own limits plus the padding and gaps.
    implicitWidth: rows.implicitWidth
    implicitHeight: rows.implicitHeight
    Box.min_width: rows.minimum_width
    Box.min_height: rows.minimum_height
    Box.stretch: 1

    BoxColumn {
        id: rows
        objectName: "readout_rows"
        x: 0
        y: 0
        width: readout.width
        height: readout.height
        padding: 10
        spacing: 10

        BeatIndicator {
            objectName: "beat_indicator"
            beat: readout.beat
            Box.stretch: 0
        }

        BoxRow {
            id: deck_row
            objectName: "deck_row"
            spacing: 10
            // Never lower than the 40 px strip, which sits at the row's top.
            readonly property real row_height: Math.max(Math.ceil(deck_number_text.implicitHeight), 40)
            cross_alignment: BoxLayout.Start
            Box.min_height: row_height
            Box.preferred_height: row_height
            Box.max_height: row_height

            Text {
                id: deck_number_text
                objectName: "deck_number_text"
                text: String(readout.deck_number)
                font.pixelSize: 16
                color: WindowGlobals.style_palette.foreground
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                Box.min_width: Math.ceil(implicitWidth)
                Box.preferred_width: Math.ceil(implicitWidth)
                Box.max_width: Math.ceil(implicitWidth)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Rectangle {
                id: overview_strip
                objectName: "overview_strip"
                color: "#000000"
                Box.min_width: 0
                Box.preferred_width: 0
                Box.stretch: 1
                Box.min_height: 40
                Box.preferred_height: 40
                Box.max_height: 40

                Item {
                    objectName: "overview_clip"
                    x: 0
                    y: 0
                    width: overview_strip.width
                    height: overview_strip.height
                    clip: true

                    LiveImage {
                        id: overview_image_view
                        objectName: "overview_image_view"
                        x: 0
                        y: 0
                        width: overview_strip.width
                        height: 40
                        Accessible.role: Accessible.Graphic
                    }

                    Binding {
                        target: overview_image_view
                        property: "image"
                        value: readout.overview_image
                        when: readout.overview_image !== undefined && readout.overview_image !== null
                    }

                    Rectangle {
                        objectName: "played_shade"
                        x: 0
                        y: 0
                        width: readout.played_width
                        height: 40
                        color: Qt.rgba(0, 0, 0, 127 / 255)
                    }
                }
            }
        }

        Item {
            objectName: "spacer"
            Box.min_height: 0
            Box.preferred_height: 0
            Box.stretch: 1
        }

        BoxRow {
            id: bottom_row
            objectName: "bottom_row"
            spacing: 10

            Item {
                id: name_column
                objectName: "name_column"
                clip: true
                Box.min_width: 0
                Box.preferred_width: 0
                Box.stretch: 1
                Box.min_height: names.minimum_height
                Box.preferred_height: names.implicitHeight

                BoxColumn {
                    id: names
                    objectName: "name_lines"
                    x: 0
                    y: 0
                    width: name_column.width
                    height: name_column.height
                    spacing: 10
                    alignment: BoxLayout.End

                    Text {
                        objectName: "title_text"
                        text: "Title: " + readout.title
                        textFormat: Text.PlainText
                        font.pixelSize: 18 * readout.s
                        color: WindowGlobals.style_palette.foreground
                        horizontalAlignment: Text.AlignLeft
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                        Box.min_height: Math.ceil(implicitHeight)
                        Box.preferred_height: Math.ceil(implicitHeight)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    Text {
                        objectName: "artist_text"
                        text: "Artist: " + readout.artist
                        textFormat: Text.PlainText
                        font.pixelSize: 18 * readout.s
                        color: WindowGlobals.style_palette.foreground
                        horizontalAlignment: Text.AlignLeft
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                        Box.min_height: Math.ceil(implicitHeight)
                        Box.preferred_height: Math.ceil(implicitHeight)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                // Title and artist in full after the pointer rests 500 ms; only leaving closes it.
                HelpArea {
                    id: tooltip_area
                    objectName: "tooltip_area"
                    x: 0
                    y: 0
                    width: name_column.width
                    height: name_column.height
                    help_text: readout.info_tooltip
                    popup_name: "CueRowsHelpPopup"
                }
            }

            BoxColumn {
                objectName: "time_column"
                spacing: 10
                alignment: BoxLayout.End

                Text {
                    objectName: "time_text"
                    text: readout.time_text
                    font.family: "7-Segment"
                    font.pixelSize: 20 * readout.s
                    color: WindowGlobals.style_palette.foreground
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Box.min_height: Math.ceil(implicitHeight)
                    Box.preferred_height: Math.ceil(implicitHeight)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    objectName: "bpm_text"
                    text: readout.bpm_text
                    font.pixelSize: 18 * readout.s
                    color: WindowGlobals.style_palette.foreground
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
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
