// SettingsLinkPage: the Link/TCNet tab: Ableton Link on or off (with a word when the machine has no
// address Link could meet peers on), and the TCNet master node for Resolume with the interface address
// it binds to.
import QtQuick
import Quillmarsh.Ui
import Quillmarsh.Settings

SettingsPage {
    id: page
    objectName: "SettingsLinkPage"

    readonly property var form: SettingsWindowGlobals.settings_form.form
    // Link meets its peers on the local network and never on loopback: with no interface address
    // outside 127.0.0.0/8 it has no one to join, which the page says under its switch.
    readonly property bool no_lan_address: {
        const addresses = page.tabs ? page.tabs.interface_addresses : [];
        for (let i = 0; addresses && i < addresses.length; ++i) {
            if (!String(addresses[i]).startsWith("127."))
                return false;
        }
        return true;
    }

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

    // Only while there is no such address: otherwise the page holds nothing here.
    Loader {
        id: no_lan_slot
        objectName: "link_no_lan_slot"
        active: page.no_lan_address
        visible: active
        readonly property real text_height: item ? Math.ceil((item as Text).implicitHeight) : 0
        Box.min_width: 0
        Box.preferred_width: 0
        Box.min_height: text_height
        Box.preferred_height: text_height
        Box.max_height: text_height
        sourceComponent: Text {
            objectName: "link_no_lan_hint"
            width: no_lan_slot.width // qmllint disable unqualified
            text: "Link needs an address on the local network; this machine has none, so Link finds no peers."
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(12 * WindowGlobals.ui_scale.scale)
            color: "#c8c8c8"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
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
