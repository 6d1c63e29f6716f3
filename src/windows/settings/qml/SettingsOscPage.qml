// SettingsOscPage: the OSC tab: the OSC input (on/off, listen address and port) with the addresses it
// understands, the OSC output's address and port, and below the line the grandMA3 command output.
import QtQuick
import Quillmarsh.Ui
import Quillmarsh.Settings

SettingsPage {
    id: page
    objectName: "SettingsOscPage"

    // The addresses the OSC input understands, as shown above the input's rows.
    readonly property string incoming_text: "Incoming OSC:\n\n"
        + "`/deck/select` (arg 0–4) — switch the live deck, 0 clears it\n\n"
        + "`/deck/select_b` (arg 0–4) — the deck Timecode B follows, 0 turns it off\n\n"
        + "`/deck/record_cue` (arg 1–4) — record a cue at that deck's position\n\n"
        + "`/deck/add_to_setlist` (arg 1–4) — add that deck's track to the setlist\n\n"
        + "`/live` (arg 1 or 0) — go live, or come off"
    readonly property var form: SettingsWindowGlobals.settings_form.form

    function text_of(name) {
        const value = page.form[name];
        return value !== undefined ? value : "";
    }

    function flag_of(name) {
        return page.form[name] === true;
    }

    function edit_setting_osc_enabled() {
        page.tabs.edit_form("osc_enabled", !page.flag_of("osc_enabled"));
    }

    function edit_setting_osc_receiver_ip(index) {
        const addresses = page.tabs.interface_addresses;
        const count = addresses ? addresses.length : 0;
        page.tabs.edit_form("osc_receiver_ip", index >= 0 && index < count ? String(addresses[index]) : "");
    }

    function edit_setting_osc_receiver_port(text) {
        page.tabs.edit_form("osc_receiver_port", text);
    }

    function edit_setting_osc_sender_ip(text) {
        page.tabs.edit_form("osc_sender_ip", text);
    }

    function edit_setting_osc_sender_port(text) {
        page.tabs.edit_form("osc_sender_port", text);
    }

    function edit_setting_ma3_enabled() {
        page.tabs.edit_form("ma3_enabled", !page.flag_of("ma3_enabled"));
    }

    function edit_setting_ma3_sender_address(text) {
        page.tabs.edit_form("ma3_sender_address", text);
    }

    function edit_setting_ma3_sender_port(text) {
        page.tabs.edit_form("ma3_sender_port", text);
    }

    function edit_setting_ma3_base_address(text) {
        page.tabs.edit_form("ma3_base_address", text);
    }

    function edit_setting_ma3_cmd_string(text) {
        page.tabs.edit_form("ma3_cmd_string", text);
    }

    SettingsToggleRow {
        objectName: "osc_enabled_row"
        text: "Enable OSC"
        is_on: page.flag_of("osc_enabled")
        clicked: function () {
            page.edit_setting_osc_enabled();
        }
    }

    Text {
        objectName: "incoming_text"
        text: page.incoming_text
        textFormat: Text.MarkdownText
        wrapMode: Text.WordWrap
        font.pixelSize: Math.round(12 * WindowGlobals.ui_scale.scale)
        color: "#c8c8c8"
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignTop
        Box.min_width: 0
        Box.preferred_width: 0
        Box.min_height: Math.ceil(implicitHeight)
        Box.preferred_height: Math.ceil(implicitHeight)
        Accessible.ignored: true
    }

    SettingsLabel {
        objectName: "osc_receiver_ip_label"
        text: "OSC Listen Address"
        verticalAlignment: Text.AlignTop
    }

    OptionSelector {
        objectName: "osc_receiver_ip_selector"
        options: page.tabs ? page.tabs.interface_labels : []
        current_index: page.form.osc_receiver_ip_index !== undefined ? page.form.osc_receiver_ip_index : -1
        unlisted_text: page.text_of("osc_receiver_ip")
        background: "#282828"
        onChosen: index => page.edit_setting_osc_receiver_ip(index)
    }

    SettingsLabel {
        objectName: "osc_receiver_port_label"
        text: "OSC Listen Port"
        verticalAlignment: Text.AlignTop
    }

    SettingsLineEdit {
        objectName: "osc_receiver_port_field"
        value: page.text_of("osc_receiver_port")
        validator: NumberValidator {}
        onEdited: text => page.edit_setting_osc_receiver_port(text)
    }

    SettingsLabel {
        objectName: "osc_sender_ip_label"
        text: "OSC Send Address"
        verticalAlignment: Text.AlignTop
    }

    SettingsLineEdit {
        objectName: "osc_sender_ip_field"
        value: page.text_of("osc_sender_ip")
        placeholderText: "127.0.0.1"
        onEdited: text => page.edit_setting_osc_sender_ip(text)
    }

    SettingsLabel {
        objectName: "osc_sender_port_label"
        text: "OSC Send Port"
        verticalAlignment: Text.AlignTop
    }

    SettingsLineEdit {
        objectName: "osc_sender_port_field"
        value: page.text_of("osc_sender_port")
        validator: NumberValidator {}
        onEdited: text => page.edit_setting_osc_sender_port(text)
    }

    SettingsSeparator {
        objectName: "ma3_separator"
    }

    // Unlike the rows above, this caption keeps to the top of its row.
    SettingsToggleRow {
        objectName: "ma3_enabled_row"
        text: "Enable MA3 OSC"
        label_alignment: Text.AlignTop
        is_on: page.flag_of("ma3_enabled")
        clicked: function () {
            page.edit_setting_ma3_enabled();
        }
    }

    SettingsLabel {
        objectName: "ma3_sender_address_label"
        text: "MA3 Send Address"
        verticalAlignment: Text.AlignTop
    }

    SettingsLineEdit {
        objectName: "ma3_sender_address_field"
        value: page.text_of("ma3_sender_address")
        onEdited: text => page.edit_setting_ma3_sender_address(text)
    }

    SettingsLabel {
        objectName: "ma3_sender_port_label"
        text: "MA3 Send Port"
        verticalAlignment: Text.AlignTop
    }

    SettingsLineEdit {
        objectName: "ma3_sender_port_field"
        value: page.text_of("ma3_sender_port")
        validator: NumberValidator {}
        onEdited: text => page.edit_setting_ma3_sender_port(text)
    }

    SettingsLabel {
        objectName: "ma3_base_address_label"
        text: "MA3 OSC Base"
        verticalAlignment: Text.AlignTop
    }

    SettingsLineEdit {
        objectName: "ma3_base_address_field"
        value: page.text_of("ma3_base_address")
        placeholderText: "/gma3/cmd"
        onEdited: text => page.edit_setting_ma3_base_address(text)
    }

    SettingsLabel {
        objectName: "ma3_cmd_string_label"
        text: "MA3 Command Template"
        verticalAlignment: Text.AlignTop
    }

    SettingsLineEdit {
        objectName: "ma3_cmd_string_field"
        value: page.text_of("ma3_cmd_string")
        placeholderText: "Master 3.1 at BPM $BPM"
        onEdited: text => page.edit_setting_ma3_cmd_string(text)
    }
}
