// SettingsTabs: the settings window's panel: the tab column with Apply on the left, the page of
// `current_tab` on the right. Pages read the lists below and edit the form through edit_form().
import QtQuick
import Quillmarsh.Ui
import Quillmarsh.Settings


Rectangle {
    id: container
    objectName: "SettingsTabs"

    property string app_version: ""
    property var audio_devices: ["default"]
    property var buffer_sizes: ["128", "256", "512", "1024", "2048"]
    property var sample_rates: ["44100", "48000", "96000", "192000"]
    property var midi_devices: ["Midi Device 1", "Midi Device 2"]
    property var midi_output_devices: ["Midi Device 1", "Midi Device 2"]
    property var interface_labels: ["127.0.0.1"]
    property var interface_addresses: ["127.0.0.1"]
    property int audio_channel_count: 2
    property string room_code: "q2wx5k3m"
    property int current_tab: 0
    // The form every page edits is the window's `settings_form.form`; each page converts it to a
    // script object once per change. Its two flags:
    readonly property bool pending_changes: SettingsWindowGlobals.settings_form.pending_changes
    readonly property bool form_loaded: SettingsWindowGlobals.settings_form.form_loaded

    // The buttons top to bottom: label and the index it selects. DMX stands fifth with index 6.
    readonly property var tab_buttons: [
        { label: "Main", index: 0 },
        { label: "Audio", index: 1 },
        { label: "Midi", index: 2 },
        { label: "OSC", index: 3 },
        { label: "DMX", index: 6 },
        { label: "NDI", index: 4 },
        { label: "Link/TCNet", index: 5 },
        { label: "Web", index: 7 },
        { label: "Look/Feel", index: 8 },
    ]

    // Animation clock of the Apply pulse in ms; it advances only while edits are pending.
    property real pulse_ms: 0
    readonly property color apply_color: pending_changes
                                         ? Colors.brighten("#500000", Math.abs(Math.sin(pulse_ms * Math.PI / 1000)) * 1.5)
                                         : "#500000"

    readonly property alias pulse_animation: pulse

    signal audio_device_selected(string name)

    // The one edit of the form: the holder reads the whole record, changes one field and writes the
    // record back, so an equal value changes nothing.
    function edit_form(field, value) {
        SettingsWindowGlobals.settings_form.set_field(field, value);
    }

    // Asks the backend to apply and returns once it has; then clears the pending flag.
    function apply() {
        SettingsWindowGlobals.backend.apply_settings();
        SettingsWindowGlobals.settings_form.pending_changes = false;
    }

    function page_slot(index) {
        return index >= 0 && index < slots.count ? slots.itemAt(index) : null;
    }

    // The page shown, or null.
    readonly property Item current_page: {
        const slot = current_tab >= 0 && current_tab < slots.count ? slots.itemAt(current_tab) : null;
        return slot ? slot.item : null;
    }

    color: "#f2141414"

    FrameAnimation {
        id: pulse
        objectName: "apply_pulse"
        running: container.pending_changes
        onTriggered: container.pulse_ms = elapsedTime * 1000
    }

    BoxRow {
        id: row
        objectName: "tab_row"
        anchors.fill: parent
        spacing: 0

        BoxColumn {
            objectName: "tab_column"
            Box.percent: 30
            spacing: 0

            Repeater {
                visible: false
                model: container.tab_buttons
                delegate: StyledButton {
                    required property var modelData
                    objectName: "tab_" + modelData.index
                    text: modelData.label
                    background: container.current_tab === modelData.index ? "#3c3c3c" : "#282828" // qmllint disable unqualified
                    Box.min_height: 30
                    Box.preferred_height: 30
                    onClicked: {
                        if (container.current_tab !== modelData.index) // qmllint disable unqualified
                            container.current_tab = modelData.index;
                    }
                }
            }

            StyledButton {
                id: apply_button
                objectName: "apply_button"
                text: "Apply"
                background: container.apply_color
                Box.min_height: 30
                Box.preferred_height: 30

                // Apply answers a press and release inside the button, above the shared button's area.
                MouseArea {
                    objectName: "apply_area"
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton
                    onClicked: container.apply()
                }
            }
        }

        // One slot per page index; only the slot of current_tab holds a page, built afresh each time.
        Repeater {
            id: slots
            visible: false
            model: [main_page, audio_page, midi_page, osc_page, ndi_page, link_page, dmx_page, web_page,
                    look_feel_page]
            delegate: Loader {
                required property int index
                required property var modelData
                objectName: "page_slot_" + index
                active: container.current_tab === index // qmllint disable unqualified
                visible: active
                sourceComponent: modelData
                Box.percent: 70
                Box.min_width: item ? (item as BoxLayout).minimum_width : 0
                Box.min_height: item ? (item as BoxLayout).minimum_height : 0
            }
        }
    }

    Component {
        id: main_page
        SettingsMainPage { tabs: container } // qmllint disable unqualified
    }
    Component {
        id: audio_page
        SettingsAudioPage { tabs: container } // qmllint disable unqualified
    }
    Component {
        id: midi_page
        SettingsMidiPage { tabs: container } // qmllint disable unqualified
    }
    Component {
        id: osc_page
        SettingsOscPage { tabs: container } // qmllint disable unqualified
    }
    Component {
        id: ndi_page
        SettingsNdiPage { tabs: container } // qmllint disable unqualified
    }
    Component {
        id: link_page
        SettingsLinkPage { tabs: container } // qmllint disable unqualified
    }
    Component {
        id: dmx_page
        SettingsDmxPage { tabs: container } // qmllint disable unqualified
    }
    Component {
        id: web_page
        SettingsWebPage { tabs: container } // qmllint disable unqualified
    }
    Component {
        id: look_feel_page
        SettingsLookFeelPage { tabs: container } // qmllint disable unqualified
    }
}
