// SettingsDmxPage: the DMX tab: the Art-Net timecode output (on/off, the address it sends from), the
// Art-Net control input (on/off, listen address, subnet, universe, channel) and below it the sACN
// control input (on/off, listen address, universe, channel). Nothing here disables anything else.
import QtQuick
import Quillmarsh.Ui
import Quillmarsh.Settings

SettingsPage {
    id: page
    objectName: "SettingsDmxPage"

    readonly property var form: SettingsWindowGlobals.settings_form.form

    function text_of(name) {
        const value = page.form[name];
        return value !== undefined ? value : "";
    }

    function flag_of(name) {
        return page.form[name] === true;
    }

    function index_of(name) {
        const value = page.form[name];
        return value !== undefined ? value : -1;
    }

    function address_at(index) {
        const addresses = page.tabs ? page.tabs.interface_addresses : null;
        const count = addresses ? addresses.length : 0;
        return index >= 0 && index < count ? String(addresses[index]) : "";
    }

    // Holds a number field's text in [lower, upper] while it is typed: a text past a bound becomes
    // that bound in the field and in the form (setting the field's text is no edit, so this does not
    // run again); any other text, the empty one too, is stored as it is. A text that is no number
    // counts as 0.
    function store_number(edit, field, text, lower, upper) {
        const kept = SettingsText.clamped_number_text(text, lower, upper, 0);
        if (kept !== text)
            edit.text = kept;
        page.tabs.edit_form(field, kept);
    }

    function edit_setting_artnet_enabled() {
        page.tabs.edit_form("artnet_enabled", !page.flag_of("artnet_enabled"));
    }

    function edit_setting_artnet_bind_address(index) {
        page.tabs.edit_form("artnet_bind_address", page.address_at(index));
    }

    function edit_setting_artnet_control_enabled() {
        page.tabs.edit_form("artnet_control_enabled", !page.flag_of("artnet_control_enabled"));
    }

    function edit_setting_artnet_listen_address(index) {
        page.tabs.edit_form("artnet_listen_address", page.address_at(index));
    }

    // Subnet and universe keep the channel's range; Apply bounds them again.
    function edit_setting_artnet_control_subnet(text) {
        page.store_number(artnet_subnet_column.edit, "artnet_control_subnet", text, 0, 512);
    }

    function edit_setting_artnet_control_universe(text) {
        page.store_number(artnet_universe_column.edit, "artnet_control_universe", text, 0, 512);
    }

    function edit_setting_artnet_control_channel(text) {
        page.store_number(artnet_channel_column.edit, "artnet_control_channel", text, 0, 512);
    }

    function edit_setting_sacn_control_enabled() {
        page.tabs.edit_form("sacn_control_enabled", !page.flag_of("sacn_control_enabled"));
    }

    function edit_setting_sacn_listen_address(index) {
        page.tabs.edit_form("sacn_listen_address", page.address_at(index));
    }

    // Universe 0 does not exist in sACN: a text that is no number, or 0, becomes "1".
    function edit_setting_sacn_universe(text) {
        page.store_number(sacn_universe_column.edit, "sacn_universe", text, 1, 63999);
    }

    function edit_setting_sacn_channel(text) {
        page.store_number(sacn_channel_column.edit, "sacn_channel", text, 0, 512);
    }

    DmxHeading {
        objectName: "artnet_header"
        text: "Artnet"
    }

    SettingsToggleRow {
        objectName: "artnet_enabled_row"
        text: "Enable Artnet Timecode Output"
        is_on: page.flag_of("artnet_enabled")
        clicked: function () {
            page.edit_setting_artnet_enabled();
        }
    }

    OptionSelector {
        objectName: "artnet_bind_address_selector"
        options: page.tabs ? page.tabs.interface_labels : []
        current_index: page.index_of("artnet_bind_address_index")
        unlisted_text: page.text_of("artnet_bind_address")
        background: "#282828"
        onChosen: index => page.edit_setting_artnet_bind_address(index)
    }

    SettingsToggleRow {
        objectName: "artnet_control_enabled_row"
        text: "Enable Artnet Control"
        is_on: page.flag_of("artnet_control_enabled")
        clicked: function () {
            page.edit_setting_artnet_control_enabled();
        }
    }

    OptionSelector {
        objectName: "artnet_listen_address_selector"
        options: page.tabs ? page.tabs.interface_labels : []
        current_index: page.index_of("artnet_listen_address_index")
        unlisted_text: page.text_of("artnet_listen_address")
        background: "#282828"
        onChosen: index => page.edit_setting_artnet_listen_address(index)
    }

    // Subnet at the left end, Channel at the right end, Universe between two equal gaps.
    BoxRow {
        objectName: "artnet_numbers_row"
        spacing: 0

        SettingsNumberColumn {
            id: artnet_subnet_column
            objectName: "artnet_subnet_column"
            label_name: "artnet_subnet_label"
            edit_name: "artnet_subnet_edit"
            text: "Subnet"
            value: page.text_of("artnet_control_subnet")
            onEdited: text => page.edit_setting_artnet_control_subnet(text)
        }

        DmxNumberGap {
            objectName: "artnet_numbers_gap_a"
        }

        SettingsNumberColumn {
            id: artnet_universe_column
            objectName: "artnet_universe_column"
            label_name: "artnet_universe_label"
            edit_name: "artnet_universe_edit"
            text: "Universe"
            value: page.text_of("artnet_control_universe")
            onEdited: text => page.edit_setting_artnet_control_universe(text)
        }

        DmxNumberGap {
            objectName: "artnet_numbers_gap_b"
        }

        SettingsNumberColumn {
            id: artnet_channel_column
            objectName: "artnet_channel_column"
            label_name: "artnet_channel_label"
            edit_name: "artnet_channel_edit"
            text: "Channel"
            value: page.text_of("artnet_control_channel")
            onEdited: text => page.edit_setting_artnet_control_channel(text)
        }
    }

    // Between the sections: two spacings and nothing more. The column packs its rows from the top, so
    // this never grows, however tall the page.
    Item {
        objectName: "dmx_section_gap"
        Box.min_width: 0
        Box.preferred_width: 0
        Box.min_height: 0
        Box.preferred_height: 0
        Box.max_height: 0
    }

    DmxHeading {
        objectName: "sacn_header"
        text: "SACN Control"
    }

    SettingsToggleRow {
        objectName: "sacn_control_enabled_row"
        text: "Enable SACN Control"
        is_on: page.flag_of("sacn_control_enabled")
        clicked: function () {
            page.edit_setting_sacn_control_enabled();
        }
    }

    OptionSelector {
        objectName: "sacn_listen_address_selector"
        options: page.tabs ? page.tabs.interface_labels : []
        current_index: page.index_of("sacn_listen_address_index")
        unlisted_text: page.text_of("sacn_listen_address")
        background: "#282828"
        onChosen: index => page.edit_setting_sacn_listen_address(index)
    }

    BoxRow {
        objectName: "sacn_numbers_row"
        spacing: 0

        SettingsNumberColumn {
            id: sacn_universe_column
            objectName: "sacn_universe_column"
            label_name: "sacn_universe_label"
            edit_name: "sacn_universe_edit"
            text: "Universe"
            edit_width: 80
            value: page.text_of("sacn_universe")
            onEdited: text => page.edit_setting_sacn_universe(text)
        }

        DmxNumberGap {
            objectName: "sacn_numbers_gap"
        }

        SettingsNumberColumn {
            id: sacn_channel_column
            objectName: "sacn_channel_column"
            label_name: "sacn_channel_label"
            edit_name: "sacn_channel_edit"
            text: "Channel"
            value: page.text_of("sacn_channel")
            onEdited: text => page.edit_setting_sacn_channel(text)
        }
    }

    component DmxHeading: SettingsLabel {
        font.pixelSize: Math.round(20 * WindowGlobals.ui_scale.scale)
        color: "#e6e6e6"
        verticalAlignment: Text.AlignTop
    }

    component DmxNumberGap: Item {
        Box.min_width: 0
        Box.preferred_width: 0
        Box.min_height: 0
        Box.preferred_height: 0
        Box.stretch: 1
    }
}
