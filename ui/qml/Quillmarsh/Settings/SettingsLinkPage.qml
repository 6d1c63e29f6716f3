// SettingsLinkPage: the Link/TCNet tab: Ableton Link on or off, and the TCNet master node for Resolume
// with the interface address it binds to.
import QtQuick
import Quillmarsh.Ui
import Quillmarsh.Settings

SettingsPage {
    id: page
    objectName: "SettingsLinkPage"

    readonly property var form: SettingsWindowGlobals.settings_form.form

    function flag_of(name) {
        return page.form[name] === true;
    }

    function edit_setting_ableton_link_enabled() {
        page.tabs.edit_form("ableton_link_enabled", !page.flag_of("ableton_link_enabled"));
    }

    function edit_setting_tcnet_enabled() {
        page.tabs.edit_form("tcnet_enabled", !page.flag_of("tcnet_enabled"));
    }

    function edit_setting_tcnet_bind_address(index) {
        const addresses = page.tabs.interface_addresses;
        const count = addresses ? addresses.length : 0;
        page.tabs.edit_form("tcnet_bind_address", index >= 0 && index < count ? String(addresses[index]) : "");
    }

    SettingsToggleRow {
        objectName: "ableton_link_enabled_row"
        text: "Enable Link"
        is_on: page.flag_of("ableton_link_enabled")
        clicked: function () {
            page.edit_setting_ableton_link_enabled();
        }
    }

    SettingsSeparator {
        objectName: "tcnet_separator"
    }

    SettingsToggleRow {
        objectName: "tcnet_enabled_row"
        text: "Enable TCNet (Resolume)"
        is_on: page.flag_of("tcnet_enabled")
        clicked: function () {
            page.edit_setting_tcnet_enabled();
        }
    }

    SettingsLabel {
        objectName: "tcnet_bind_address_label"
        text: "TCNet Bind Address"
        verticalAlignment: Text.AlignTop
    }

    OptionSelector {
        objectName: "tcnet_bind_address_selector"
        options: page.tabs ? page.tabs.interface_labels : []
        current_index: page.form.tcnet_bind_address_index !== undefined ? page.form.tcnet_bind_address_index : -1
        unlisted_text: page.form.tcnet_bind_address !== undefined ? page.form.tcnet_bind_address : ""
        background: "#282828"
        onChosen: index => page.edit_setting_tcnet_bind_address(index)
    }
}
