// DeckRowValues: one deck's rows of the bridge's per-deck models, for a host to bind a deck panel's inputs to.
import QtQuick
import Quillmarsh.Ui

// Host use: `DeckRowValues { id: rows; deck_number: n }` then `title: rows.title`, `time_text: rows.time_text` ...
// Each value follows only its own row; a missing row reads as the model's empty value.
QtObject {
    id: values

    property int deck_number: 0
    readonly property int row: deck_number - 1

    readonly property string title: title_row.value
    readonly property string artist: artist_row.value
    readonly property string time_text: time_row.value
    readonly property string setlist_offset: offset_row.value
    readonly property int beat: beat_row.value
    readonly property real bpm: bpm_row.value
    readonly property real level: level_row.value
    readonly property real progress: progress_row.value
    readonly property var window_image: window_image_row.value
    readonly property var waveform_image: waveform_image_row.value
    readonly property var cues: cues_row.value
    readonly property int source_address_index: address_row.value
    readonly property int source_deck_index: source_deck_row.value

    property list<QtObject> rows: [
        ModelRow { id: title_row; model: WindowGlobals.app_bridge.deck_titles; row: values.row; empty_value: "" },
        ModelRow { id: artist_row; model: WindowGlobals.app_bridge.deck_artists; row: values.row; empty_value: "" },
        ModelRow { id: time_row; model: WindowGlobals.app_bridge.deck_times; row: values.row; empty_value: "" },
        ModelRow { id: offset_row; model: WindowGlobals.app_bridge.deck_setlist_offsets; row: values.row; empty_value: "" },
        ModelRow { id: beat_row; model: WindowGlobals.app_bridge.deck_beats; row: values.row; empty_value: 0 },
        ModelRow { id: bpm_row; model: WindowGlobals.app_bridge.deck_bpms; row: values.row; empty_value: 0 },
        ModelRow { id: level_row; model: WindowGlobals.app_bridge.deck_levels; row: values.row; empty_value: 0 },
        ModelRow { id: progress_row; model: WindowGlobals.app_bridge.deck_progress; row: values.row; empty_value: 0 },
        ModelRow { id: window_image_row; model: WindowGlobals.app_bridge.deck_window_images; row: values.row },
        ModelRow { id: waveform_image_row; model: WindowGlobals.app_bridge.deck_waveform_images; row: values.row },
        ModelRow { id: cues_row; model: WindowGlobals.app_bridge.deck_cues; row: values.row; empty_value: null },
        ModelRow { id: address_row; model: WindowGlobals.app_bridge.deck_source_address_index; row: values.row; empty_value: -1 },
        ModelRow { id: source_deck_row; model: WindowGlobals.app_bridge.deck_source_deck_index; row: values.row; empty_value: 0 }
    ]
}
