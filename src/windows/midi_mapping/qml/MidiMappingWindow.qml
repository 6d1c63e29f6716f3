// MidiMappingWindow: a learn button for every action a MIDI control can be bound to: "Clear Live Deck",
// Timecode B "Off" and one per deck, and "Select", "Record Cue" and "Add to Setlist" per deck. One action
// is armed at a time; the program is told through the root signals and never answers.
import QtQuick
import QtQuick.Controls.Basic
import Quillmarsh.MidiMapping
import Quillmarsh.Ui

AppWindow {
    id: root
    objectName: "MidiMappingWindow"

    title: "MIDI Mapping"
    width: 620
    height: 560
    minimumWidth: 600
    minimumHeight: 560

    // The armed action; (0, -1) while nothing is armed. Written by the two functions below, and reset by
    // the close's handler.
    property int pending_kind: 0
    property int pending_value: -1
    readonly property bool listening: pending_kind !== 0
    readonly property int deck_count: WindowGlobals.app_bridge.deck_count
    readonly property real scale_factor: WindowGlobals.ui_scale.scale
    // The column's preferred height: the opener's first height.
    readonly property real preferred_height: main_column.implicitHeight
    readonly property alias scroll_view: scroll
    readonly property alias main_column: main_column

    signal start_mapping_learn(int kind, int value)
    signal stop_midi_learn()
    // Escape; the window manager's close reaches the same handler.
    signal close_window()

    function start_learning(kind, value) {
        root.pending_kind = kind;
        root.pending_value = value;
        root.start_mapping_learn(kind, value);
    }

    function stop_learning() {
        root.pending_kind = 0;
        root.pending_value = -1;
        root.stop_midi_learn();
    }

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: "#181818"

        FocusScope {
            objectName: "focus_scope"
            anchors.fill: parent
            focus: true

            Shortcut {
                objectName: "escape_shortcut"
                sequence: "Escape"
                context: Qt.WindowShortcut
                onActivated: root.close_window()
            }
        }

        // The standard scroll view of the settings pages: bars only while the content does not fit,
        // 14 thick over its edges; the wheel and the bars scroll, a drag on the content does not.
        Flickable {
            id: scroll
            objectName: "scroll_view"
            anchors.fill: parent
            clip: true
            interactive: false
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: main_column.width
            contentHeight: main_column.height

            ScrollBar.horizontal: ScrollBar {
                objectName: "horizontal_bar"
                height: 14
                policy: ScrollBar.AsNeeded
                visible: size < 1
                Accessible.ignored: true
            }
            ScrollBar.vertical: ScrollBar {
                objectName: "vertical_bar"
                width: 14
                policy: ScrollBar.AsNeeded
                visible: size < 1
                Accessible.ignored: true
            }

            WheelHandler {
                objectName: "wheel"
                target: null
                onWheel: event => {
                    const view = scroll;
                    const dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 8;
                    const dx = event.pixelDelta.x !== 0 ? event.pixelDelta.x : event.angleDelta.x / 8;
                    view.contentY = Math.max(0, Math.min(view.contentY - dy, view.contentHeight - view.height));
                    view.contentX = Math.max(0, Math.min(view.contentX - dx, view.contentWidth - view.width));
                }
            }

            BoxColumn {
                id: main_column
                objectName: "main_column"
                width: Math.max(scroll.width, minimum_width)
                height: Math.max(scroll.height, minimum_height)
                padding: 16
                spacing: 10
                alignment: BoxLayout.Start

                Text {
                    objectName: "hint"
                    text: root.listening
                          ? "Listening — move the MIDI control now, or click the button again to cancel."
                          : "Click a button, then move the MIDI control you want to bind to it."
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13 * root.scale_factor
                    color: root.listening ? "#f5be41" : "#aaaaaa"
                    Box.min_width: 0
                    Box.preferred_width: 0
                    Box.min_height: implicitHeight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    objectName: "global_title"
                    text: "Global"
                    font.pixelSize: 16 * root.scale_factor
                    font.weight: 700
                    color: "#ffffff"
                    Box.min_height: implicitHeight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Rectangle {
                    objectName: "global_separator"
                    color: "#5a5a5a"
                    implicitHeight: 1
                    Box.min_height: 1
                    Box.max_height: 1
                }

                BoxRow {
                    objectName: "global_row"
                    spacing: 10

                    MidiLearnButton {
                        objectName: "clear_live_deck"
                        label: "Clear Live Deck"
                        kind: 1
                        value: 0
                        button_width: 160
                        help_text: "Maps a control to **deck select 0** — no deck live."
                        popup_name: "MidiMappingHelpPopupA"
                        pending_kind: root.pending_kind
                        pending_value: root.pending_value
                        onLearn: (k, v) => root.start_learning(k, v)
                        onCancel: root.stop_learning()
                    }

                    Item {
                        objectName: "global_filler"
                        Box.stretch: 1
                    }
                }

                Text {
                    objectName: "timecode_b_title"
                    text: "Timecode B"
                    font.pixelSize: 16 * root.scale_factor
                    font.weight: 700
                    color: "#ffffff"
                    Box.min_height: implicitHeight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Rectangle {
                    objectName: "timecode_b_separator"
                    color: "#5a5a5a"
                    implicitHeight: 1
                    Box.min_height: 1
                    Box.max_height: 1
                }

                BoxRow {
                    objectName: "timecode_b_row"
                    spacing: 10

                    Text {
                        objectName: "timecode_b_deck_label"
                        text: "Deck"
                        font.pixelSize: 13 * root.scale_factor
                        color: "#aaaaaa"
                        verticalAlignment: Text.AlignVCenter
                        Box.min_width: implicitWidth
                        Box.max_width: implicitWidth
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    MidiLearnButton {
                        objectName: "timecode_b_off"
                        label: "Off"
                        kind: 4
                        value: 0
                        button_width: 56
                        help_text: "Turn **Timecode B** off (no deck)."
                        popup_name: "MidiMappingHelpPopupB"
                        pending_kind: root.pending_kind
                        pending_value: root.pending_value
                        onLearn: (k, v) => root.start_learning(k, v)
                        onCancel: root.stop_learning()
                    }

                    Repeater {
                        objectName: "timecode_b_decks"
                        visible: false
                        model: Math.max(0, root.deck_count)

                        MidiLearnButton {
                            required property int index
                            objectName: "MidiMappingPartA"
                            label: String(index + 1)
                            kind: 4
                            value: index + 1
                            button_width: 56
                            help_text: "Make deck " + (index + 1) + " the source of **Timecode B**."
                            popup_name: "MidiMappingHelpPopupC"
                            set_size_popup: true
                            pending_kind: root.pending_kind // qmllint disable unqualified
                            pending_value: root.pending_value // qmllint disable unqualified
                            onLearn: (k, v) => root.start_learning(k, v)
                            onCancel: root.stop_learning() // qmllint disable unqualified
                        }
                    }

                    Item {
                        objectName: "timecode_b_filler"
                        Box.stretch: 1
                    }
                }

                Repeater {
                    objectName: "deck_rows"
                    visible: false
                    model: Math.max(0, root.deck_count)

                    MidiMappingDeckRow {
                        required property int index
                        deck_index: index
                        scale_factor: root.scale_factor // qmllint disable unqualified
                        pending_kind: root.pending_kind // qmllint disable unqualified
                        pending_value: root.pending_value // qmllint disable unqualified
                        onLearn: (k, v) => root.start_learning(k, v)
                        onCancel: root.stop_learning() // qmllint disable unqualified
                    }
                }
            }
        }
    }
}
