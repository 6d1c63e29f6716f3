// DeckPlaceholder: stands in for a deck panel in the main window's deck area, bound like one.
import QtQuick
import Quillmarsh.Ui

Rectangle {
    id: panel

    property bool compact: false
    property int deck_number: 0
    property int live_deck: app_bridge.live_deck
    readonly property int row: deck_number - 1
    readonly property string title: title_row.value
    readonly property string artist: artist_row.value
    readonly property string time_text: time_row.value
    readonly property string setlist_offset: offset_row.value
    readonly property int beat: beat_row.value
    readonly property real bpm: bpm_row.value
    readonly property real level: level_row.value
    readonly property real progress: progress_row.value
    readonly property int source_address_index: address_row.value
    readonly property int source_deck_index: source_deck_row.value
    readonly property var source_addresses: app_bridge.source_addresses
    readonly property var cues: cues_row.value
    readonly property var window_image: window_image_row.value
    readonly property var waveform_image: waveform_image_row.value

    implicitWidth: 0
    implicitHeight: 0
    color: "#181818"
    border.width: 1
    border.color: live_deck === deck_number && deck_number > 0 ? "#8cd28c" : "#646464"

    ModelRow { id: title_row; model: app_bridge.deck_titles; row: panel.row; empty_value: "" }
    ModelRow { id: artist_row; model: app_bridge.deck_artists; row: panel.row; empty_value: "" }
    ModelRow { id: time_row; model: app_bridge.deck_times; row: panel.row; empty_value: "" }
    ModelRow { id: offset_row; model: app_bridge.deck_setlist_offsets; row: panel.row; empty_value: "" }
    ModelRow { id: beat_row; model: app_bridge.deck_beats; row: panel.row; empty_value: 0 }
    ModelRow { id: bpm_row; model: app_bridge.deck_bpms; row: panel.row; empty_value: 0 }
    ModelRow { id: level_row; model: app_bridge.deck_levels; row: panel.row; empty_value: 0 }
    ModelRow { id: progress_row; model: app_bridge.deck_progress; row: panel.row; empty_value: 0 }
    ModelRow { id: address_row; model: app_bridge.deck_source_address_index; row: panel.row; empty_value: -1 }
    ModelRow { id: source_deck_row; model: app_bridge.deck_source_deck_index; row: panel.row; empty_value: 0 }
    ModelRow { id: cues_row; model: app_bridge.deck_cues; row: panel.row; empty_value: null }
    ModelRow { id: window_image_row; model: app_bridge.deck_window_images; row: panel.row }
    ModelRow { id: waveform_image_row; model: app_bridge.deck_waveform_images; row: panel.row }

    Text {
        objectName: "deck_label"
        x: 12
        y: 8
        text: "Deck " + panel.deck_number
        color: "#969696"
        font.pixelSize: 14
    }

    Text {
        objectName: "title_label"
        x: 12
        y: 30
        width: Math.max(0, panel.width - 24)
        text: panel.title
        color: "#ffffff"
        font.pixelSize: 14
        elide: Text.ElideRight
    }

    Text {
        objectName: "time_label"
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 8
        text: panel.time_text
        color: "#c8c8c8"
        font.family: "7-Segment"
        font.pixelSize: 25
    }
}
