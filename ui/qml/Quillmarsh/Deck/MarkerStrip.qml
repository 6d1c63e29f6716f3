// MarkerStrip: cue lines and name tags of a deck's feed cue points and program cues, over its waveform.
import QtQuick
import Quillmarsh.Ui

Item {
    id: strip

    property int deck_number: 0
    // The program's own cues of the deck's track: a list model with the roles time, label and beat_sync
    // (the bridge's CueTableRow rows), drawn grey on top.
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
    // The one item that draws the markers.
    readonly property alias marker_layer: layer_item

    // Every marker of both models is drawn by this one item, and only the markers up to 100 px beyond
    // either edge (so that their tags slide in): nothing per cue out of view. A cue at time t lies at
    // ((t - view_centre) / view_span + 0.5) * width; see CueMarkerLayer (src/ui/cue_marker_layer.hpp).
    CueMarkerLayer {
        id: layer_item
        objectName: "DeckViewPartA"
        x: 0
        y: 0
        width: strip.width
        height: strip.height
        clip: true
        shown: strip.markers_shown
        feed_cues: strip.feed_cue_markers
        program_cues: strip.cue_markers
        view_centre: strip.view_centre
        view_span: strip.view_span
        tag_font_size: strip.tag_font_size
    }
}
