// MarkerStrip: cue lines and name tags of a deck's feed cue points and program cues, over its waveform.
import QtQuick
import Quillmarsh.Ui

Item {
    id: strip

    property int deck_number: 0
    // The program's own cues of the deck's track: a model of CueTableRow rows, drawn grey on top.
    property var cue_markers: null
    // The feed's cue points of the deck's track: green for hot cues (beat_sync), red for the others.
    property var feed_cue_markers: strip.deck ? strip.deck.track_cues : null
    // Visible part of the waveform under the strip, in seconds of the track.
    property real view_centre: strip.deck ? strip.deck.view_range.centre : 0
    property real view_span: strip.deck ? strip.deck.view_range.span : 0
    readonly property bool markers_shown: view_span > 0 && WindowGlobals.app_bridge.waveform_cues
    readonly property real tag_font_size: Math.max(10 * WindowGlobals.ui_scale.scale, 8)
    // Deck numbers of 0 and below address no row.
    readonly property int deck_row: Math.max(deck_number, 0) - 1
    readonly property DeckValues deck: strip.deck_row >= 0 && strip.deck_row < WindowGlobals.app_bridge.decks.length
        ? WindowGlobals.app_bridge.decks[strip.deck_row] : null

    function marker_x(time) {
        return ((time - view_centre) / view_span + 0.5) * width;
    }

    // Markers up to 100 px beyond either edge stay drawn so that their tags slide in.
    function in_band(x) {
        return x > -100 && x < width + 100;
    }

    component Marker: Item {
        id: marker

        required property string label
        required property real time
        required property bool beat_sync
        property color line_color
        property color tag_color
        property string tag_name
        readonly property real position: strip.marker_x(time) // qmllint disable unqualified

        x: position
        y: 0
        width: 0
        height: 0
        visible: strip.in_band(position) // qmllint disable unqualified

        Rectangle {
            objectName: "cue_line"
            x: 0
            y: 0
            width: 2
            height: strip.height // qmllint disable unqualified
            color: marker.line_color

            Loader {
                objectName: marker.tag_name
                active: marker.label !== ""
                sourceComponent: Rectangle {
                    objectName: "cue_tag"
                    x: 0
                    y: 0
                    width: tag_text.width + 6
                    height: tag_text.height + 2
                    color: marker.tag_color // qmllint disable unqualified

                    Text {
                        id: tag_text
                        objectName: "cue_tag_text"
                        x: 3
                        y: 1
                        text: marker.label // qmllint disable unqualified
                        font.pixelSize: strip.tag_font_size // qmllint disable unqualified
                        font.weight: 600
                        color: "#141414"
                        horizontalAlignment: Text.AlignLeft
                        verticalAlignment: Text.AlignTop
                        wrapMode: Text.NoWrap
                    }
                }
            }
        }
    }

    Loader {
        objectName: "DeckViewPartA"
        active: strip.markers_shown
        sourceComponent: Item {
            objectName: "marker_clip"
            x: 0
            y: 0
            width: strip.width // qmllint disable unqualified
            height: strip.height // qmllint disable unqualified
            clip: true

            Repeater {
                objectName: "feed_markers"
                model: strip.feed_cue_markers // qmllint disable unqualified
                delegate: Marker {
                    objectName: "DeckViewPartB"
                    tag_name: "DeckViewPartE"
                    line_color: beat_sync ? "#bf57d957" : "#bfd95757"
                    tag_color: beat_sync ? "#d857d957" : "#d8d95757"
                }
            }

            Repeater {
                objectName: "program_markers"
                model: strip.cue_markers // qmllint disable unqualified
                delegate: Marker {
                    objectName: "DeckViewPartC"
                    tag_name: "DeckViewPartD"
                    line_color: "#bfe1e1e1"
                    tag_color: "#d8e1e1e1"
                }
            }
        }
    }
}
