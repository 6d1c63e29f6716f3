// SettingsMainPage: the Main tab: feed listen address and port, multicast mode, chat key, timecode
// offset, frame rate, the update check and the version line.
import QtQuick
import Quillmarsh.Deck
import Quillmarsh.Ui
import Quillmarsh.Settings

SettingsPage {
    id: page
    objectName: "SettingsMainPage"

    // Frame-rate entries in list order, and each entry's frame-rate choice (24, 25, 29.97, 30 are 0..3).
    readonly property var fps_entries: ["24fps", "25fps", "30fps", "29.97fps"]
    readonly property var fps_of_entry: [0, 1, 3, 2]
    readonly property var multicast_choices: [
        { label: "Off", value: 0 },
        { label: "Listen", value: 1 },
        { label: "Broadcast", value: 2 },
    ]
    readonly property var form: SettingsWindowGlobals.settings_form.form

    function entry_of_fps(fps) {
        const entry = fps_of_entry.indexOf(fps);
        return entry;
    }

    function edit_setting_ip(index) {
        const addresses = page.tabs.interface_addresses;
        const count = addresses ? addresses.length : 0;
        page.tabs.edit_form("ip", index >= 0 && index < count ? String(addresses[index]) : "");
    }

    function edit_setting_port(text) {
        page.tabs.edit_form("port", text);
    }

    function edit_setting_multicast_mode(value) {
        page.tabs.edit_form("multicast_mode", value);
    }

    function edit_setting_encryption_key(text) {
        page.tabs.edit_form("encryption_key", text);
    }

    function edit_setting_global_timecode_offset(text) {
        page.tabs.edit_form("global_timecode_offset", SettingsText.decimal_value(text));
    }

    function edit_setting_fps(index) {
        if (index >= 0 && index < fps_of_entry.length)
            page.tabs.edit_form("fps", fps_of_entry[index]);
    }

    footer: Text {
        id: version_line
        objectName: "version_line"
        readonly property real text_width: Math.ceil(implicitWidth)
        text: "Version " + (page.tabs ? page.tabs.app_version : "")
        font.pixelSize: Math.round(12 * WindowGlobals.ui_scale.scale)
        color: "#787878"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        Box.min_height: 24
        Box.max_height: 24
        Box.min_width: text_width
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    SettingsLabel {
        objectName: "ip_label"
        text: "BRV Listen IP"
    }

    OptionSelector {
        objectName: "ip_selector"
        options: page.tabs ? page.tabs.interface_labels : []
        current_index: page.form.ip_index !== undefined ? page.form.ip_index : -1
        unlisted_text: page.form.ip !== undefined ? page.form.ip : ""
        background: "#282828"
        onChosen: index => page.edit_setting_ip(index)
    }

    SettingsLabel {
        objectName: "port_label"
        text: "BRV Listen Port"
    }

    SettingsLineEdit {
        objectName: "port_field"
        value: page.form.port !== undefined ? page.form.port : ""
        validator: NumberValidator {}
        onEdited: text => page.edit_setting_port(text)
    }

    BoxRow {
        objectName: "multicast_row"

        SettingsLabel {
            objectName: "multicast_label"
            text: "Multicast"
            Box.stretch: 1
        }

        ChoiceRow {
            objectName: "multicast_choice"
            choices: page.multicast_choices
            current_value: page.form.multicast_mode !== undefined ? page.form.multicast_mode : 0
            Box.stretch: 1
            onChosen: value => page.edit_setting_multicast_mode(value)
        }
    }

    SettingsLabel {
        objectName: "key_label"
        text: "Encryption Key"
        verticalAlignment: Text.AlignTop
    }

    SettingsLineEdit {
        objectName: "key_field"
        value: page.form.encryption_key !== undefined ? page.form.encryption_key : ""
        echoMode: TextInput.Password
        placeholderText: "32 bit key"
        onEdited: text => page.edit_setting_encryption_key(text)
    }

    BoxRow {
        objectName: "offset_row"

        SettingsLabel {
            objectName: "offset_label"
            text: "Global Timecode Offset (secs)"
            Box.stretch: 1
        }

        SettingsLineEdit {
            objectName: "offset_field"
            value: SettingsText.float_text(page.form.global_timecode_offset !== undefined
                                           ? page.form.global_timecode_offset : 0)
            validator: DecimalValidator {}
            placeholderText: "0.0"
            Box.min_width: 70
            Box.preferred_width: 70
            Box.max_width: 70
            Box.stretch: 1
            onEdited: text => page.edit_setting_global_timecode_offset(text)
        }
    }

    SettingsLabel {
        objectName: "fps_label"
        text: "Frame Rate"
        verticalAlignment: Text.AlignTop
    }

    OptionSelector {
        objectName: "fps_selector"
        options: page.fps_entries
        current_index: page.entry_of_fps(page.form.fps !== undefined ? page.form.fps : 0)
        background: "#282828"
        onChosen: index => page.edit_setting_fps(index)
    }

    SharedWidget {
        objectName: "update_button"
        text: "Check For Update"
        background: "#282828"
        Box.min_height: 40
        Box.preferred_height: 40
        Box.max_height: 40
        Box.min_width: 0
        onClicked: SettingsWindowGlobals.backend.check_for_update()
    }
}
