// DeckWaveformArea: a deck panel's zoomed waveform with cue markers, its three zoom and three action buttons.
import QtQuick
import Quillmarsh.Deck
import Quillmarsh.Ui

BoxRow {
    id: row

    property int deck_number: 0
    property var waveform_image
    property var cues: null
    property DeckActions actions
    readonly property real view_width: waveform_background.width
    readonly property real view_height: waveform_background.height

    spacing: 10

    Rectangle {
        id: waveform_background
        objectName: "waveform_background"
        color: "#000000"
        Box.min_width: 0
        Box.preferred_width: 0
        Box.stretch: 1

        Item {
            objectName: "waveform_clip"
            anchors.fill: parent
            clip: true

            MouseArea {
                id: waveform_touch
                objectName: "waveform_touch"
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                // One wheel notch (120 eighths of a degree) counts as 60 pixels where the device reports no pixels.
                onWheel: wheel => {
                    const pixels = wheel.pixelDelta.x !== 0 || wheel.pixelDelta.y !== 0;
                    const dx = pixels ? wheel.pixelDelta.x : wheel.angleDelta.x / 2;
                    const dy = pixels ? wheel.pixelDelta.y : wheel.angleDelta.y / 2;
                    wheel.accepted = row.actions.wheel_zoom(dx, dy);
                }

                LiveImage {
                    id: waveform_image_view
                    objectName: "waveform_image_view"
                    anchors.fill: parent
                    Accessible.role: Accessible.Graphic
                }

                Binding {
                    target: waveform_image_view
                    property: "image"
                    value: row.waveform_image
                    when: row.waveform_image !== undefined && row.waveform_image !== null
                }

                MarkerStrip {
                    objectName: "cue_markers"
                    anchors.fill: parent
                    deck_number: row.deck_number
                    cue_markers: row.cues
                }
            }
        }
    }

    BoxColumn {
        objectName: "zoom_column"
        spacing: 5
        Box.min_width: 40
        Box.max_width: 40

        SharedWidget {
            objectName: "zoom_in_button"
            text: "+"
            background: "#4a4a4a"
            Box.min_height: 0
            Box.preferred_height: 0
            Box.stretch: 1
            onClicked: row.actions.zoom_step(1.0)
        }

        SharedWidget {
            objectName: "zoom_out_button"
            text: "-"
            background: "#4a4a4a"
            Box.min_height: 0
            Box.preferred_height: 0
            Box.stretch: 1
            onClicked: row.actions.zoom_step(-1.0)
        }

        SharedWidget {
            objectName: "zoom_reset_button"
            icon: Qt.resolvedUrl("icons/refresh.svg")
            background: "#4a4a4a"
            Box.min_height: 0
            Box.preferred_height: 0
            Box.stretch: 1
            onClicked: row.actions.zoom_step(0.0)
        }
    }

    BoxColumn {
        objectName: "action_column"
        spacing: 5
        Box.min_width: 90
        Box.max_width: 90

        SharedWidget {
            objectName: "reload_button"
            text: "Reload"
            background: "#2c2c2c"
            Box.min_height: 0
            Box.preferred_height: 0
            Box.stretch: 1
            onClicked: row.actions.reload()
        }

        SharedWidget {
            objectName: "to_setlist_button"
            text: "To Setlist"
            background: "#2c2c2c"
            Box.min_height: 0
            Box.preferred_height: 0
            Box.stretch: 1
            onClicked: row.actions.to_setlist()
        }

        SharedWidget {
            objectName: "rec_cue_button"
            text: "Rec Cue"
            background: Colors.darken("#d5615d", 1.3)
            Box.min_height: 0
            Box.preferred_height: 0
            Box.stretch: 1
            onClicked: row.actions.record_cue()
        }
    }
}
