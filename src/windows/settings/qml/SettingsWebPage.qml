// SettingsWebPage: the Web tab: the web viewer server (on/off, port, where browsers reach it, the layout
// they see) and the sharing service (on/off, the layout the room sees, this rig's role), then the room
// code as a link to the room's page beside a button that draws a new code. The links and the button act
// at once; everything else edits the form until Apply.
import QtQuick
import Quillmarsh.Deck
import Quillmarsh.Ui
import Quillmarsh.Settings

SettingsPage {
    id: page
    objectName: "SettingsWebPage"

    // The layouts a browser or the room may be shown, and this rig's role in a room of two rigs.
    readonly property var view_mode_options: [
        { label: "Big Display", value: 0 },
        { label: "Deck Grid", value: 1 },
    ]
    readonly property var sklane_role_options: [
        { label: "Primary", value: 0 },
        { label: "Backup", value: 1 },
    ]

    readonly property string big_display_help: "**Big Display** \u2014 one large timecode readout for the live deck, plus the next cue."
    readonly property string deck_grid_help: "**Deck Grid** \u2014 a grid showing every deck in use (four or six), with elapsed time, remaining time, track title and timecode."
    readonly property string web_viewer_mode_help_text: big_display_help + "\n\n" + deck_grid_help
    readonly property string sklane_mode_help_text: "Layout shown to everyone viewing your skerrowlane link. Independent of the local Web Viewer Mode."
        + "\n\n" + big_display_help + "\n\n" + deck_grid_help
    readonly property string sklane_role_help_text: "For a redundant setup: two rigs publishing to the same skerrowlane code."
        + "\n\n**Primary** \u2014 viewers follow this rig whenever it's sending."
        + "\n\n**Backup** \u2014 viewers switch to this rig only if the primary goes silent, and back once it returns."
        + "\n\nWith a single rig, leave it on Primary."

    readonly property var form: SettingsWindowGlobals.settings_form.form
    // The port exactly as typed; Apply reads it as a number.
    readonly property string port_text: text_of("webserver_port")
    readonly property string webserver_address_help_text: address_help(port_text)
    readonly property string room_code_text: page.tabs ? page.tabs.room_code : ""
    readonly property string room_address: "https://" + room_code_text + "." + SettingsWindowGlobals.sharing_domain

    function text_of(name) {
        const value = page.form[name];
        return value !== undefined ? String(value) : "";
    }

    function flag_of(name) {
        return page.form[name] === true;
    }

    function number_of(name) {
        const value = page.form[name];
        return value !== undefined ? value : 0;
    }

    // `text` as HTML text that shows it literally: the characters HTML reads as markup as entities.
    function html_literal(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
            .replace(/"/g, "&quot;").replace(/'/g, "&#39;");
    }

    // The help line for the port text `port`: the localhost address as a link (shown and opened as it
    // is) and the address for other machines as code. The port goes in as plain text at all three
    // places, so no port text can change the link. HTML rather than Markdown: Qt's Markdown reader
    // draws every link in the palette's link colour, HTML takes the link's own.
    function address_help(port) {
        const address = html_literal("https://localhost:" + port);
        return "Webserver can be accessed at <a href=\"" + address + "\" style=\"color:#f5be41\">" + address
            + "</a> or <code>" + html_literal("https://<your-ip>:" + port) + "</code>";
    }

    function edit_setting_webserver_enabled() {
        page.tabs.edit_form("webserver_enabled", !page.flag_of("webserver_enabled"));
    }

    function edit_setting_webserver_port(text) {
        page.tabs.edit_form("webserver_port", text);
    }

    function edit_setting_webviewer_mode(value) {
        page.tabs.edit_form("webviewer_mode", value);
    }

    function edit_setting_sklane_enabled() {
        page.tabs.edit_form("sklane_enabled", !page.flag_of("sklane_enabled"));
    }

    function edit_setting_sklane_mode(value) {
        page.tabs.edit_form("sklane_mode", value);
    }

    function edit_setting_sklane_role(value) {
        page.tabs.edit_form("sklane_role", value);
    }

    function web_page_link_clicked(link) {
        SettingsWindowGlobals.backend.open_link(link);
    }

    function web_page_sharing_link_clicked() {
        SettingsWindowGlobals.backend.open_link(page.room_address);
    }

    function web_page_regenerate_code_clicked() {
        SettingsWindowGlobals.backend.regenerate_room_code();
    }

    SettingsToggleRow {
        objectName: "webserver_enabled_row"
        text: "Enable Webserver"
        is_on: page.flag_of("webserver_enabled")
        clicked: function () {
            page.edit_setting_webserver_enabled();
        }
    }

    // The field keeps 160 at the right end; the gap before it takes every other pixel.
    BoxRow {
        objectName: "webserver_port_row"
        spacing: 0

        SettingsLabel {
            objectName: "webserver_port_label"
            text: "Webserver Port"
        }

        Item {
            objectName: "webserver_port_gap"
            Box.min_width: 0
            Box.preferred_width: 0
            Box.min_height: 0
            Box.preferred_height: 0
            Box.stretch: 1
        }

        SettingsLineEdit {
            id: port_field
            objectName: "webserver_port_edit"
            value: page.port_text
            validator: NumberValidator {}
            Box.max_width: 160
            Box.max_height: Math.max(32, implicitHeight)
            Box.stretch: 1
            onEdited: text => page.edit_setting_webserver_port(text)
        }
    }

    SettingsChoiceRow {
        objectName: "webviewer_mode_row"
        text: "Web Viewer Mode"
        help_text: page.web_viewer_mode_help_text
        help_popup_name: "SettingsWebHelpPopupA"
        choices: page.view_mode_options
        current_value: page.number_of("webviewer_mode")
        onChosen: value => page.edit_setting_webviewer_mode(value)
    }

    // Wraps at the column's width rather than widening the page.
    Text {
        objectName: "webserver_address_help"
        text: page.webserver_address_help_text
        textFormat: Text.RichText
        wrapMode: Text.WordWrap
        font.pixelSize: Math.round(12 * WindowGlobals.ui_scale.scale)
        color: "#c8c8c8"
        linkColor: "#f5be41"
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignTop
        Box.min_width: 0
        Box.preferred_width: 0
        Box.min_height: Math.ceil(implicitHeight)
        Box.preferred_height: Math.ceil(implicitHeight)
        Accessible.ignored: true
        onLinkActivated: link => page.web_page_link_clicked(link)
    }

    // 20 above the sharing rows; its caption keeps to the top, under that padding.
    SettingsToggleRow {
        objectName: "sklane_enabled_row"
        text: "Enable Skerrowlane"
        top_padding: 20
        label_alignment: Text.AlignTop
        is_on: page.flag_of("sklane_enabled")
        clicked: function () {
            page.edit_setting_sklane_enabled();
        }
    }

    SettingsChoiceRow {
        objectName: "sklane_mode_row"
        text: "Skerrowlane Mode"
        help_text: page.sklane_mode_help_text
        help_popup_name: "SettingsWebHelpPopupB"
        choices: page.view_mode_options
        current_value: page.number_of("sklane_mode")
        onChosen: value => page.edit_setting_sklane_mode(value)
    }

    SettingsChoiceRow {
        objectName: "sklane_role_row"
        text: "Skerrowlane Role"
        help_text: page.sklane_role_help_text
        help_popup_name: "SettingsWebHelpPopupC"
        choices: page.sklane_role_options
        current_value: page.number_of("sklane_role")
        onChosen: value => page.edit_setting_sklane_role(value)
    }

    // The button takes width first, up to 150 at the right end; the code is centred in the rest.
    BoxRow {
        id: link_row
        objectName: "sklane_link_row"
        spacing: 0
        cross_alignment: BoxLayout.Start

        MouseArea {
            id: link_area
            objectName: "sklane_link_area"
            readonly property real code_width: Math.max(0, Math.ceil(code_text.implicitWidth))
            readonly property real code_height: Math.max(0, Math.ceil(code_text.implicitHeight))
            acceptedButtons: Qt.LeftButton
            Box.min_width: code_width
            Box.preferred_width: code_width
            Box.min_height: code_height
            Box.preferred_height: code_height
            Box.stretch: 1
            onClicked: page.web_page_sharing_link_clicked()

            Text {
                id: code_text
                objectName: "sklane_code_text"
                x: (link_area.width - width) / 2
                y: (link_area.height - height) / 2
                width: link_area.code_width
                height: link_area.code_height
                text: page.room_code_text
                font.pixelSize: Math.round(18 * WindowGlobals.ui_scale.scale)
                font.weight: Font.Black
                color: "#64c864"
                wrapMode: Text.NoWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        SharedWidget {
            objectName: "regenerate_code_button"
            text: "Regenerate Code"
            Box.min_width: 0
            Box.preferred_width: Math.max(0, Math.min(150, link_row.width - link_area.code_width))
            Box.max_width: 150
            Box.min_height: 30
            Box.preferred_height: 30
            Box.max_height: 30
            Box.stretch: 1
            onClicked: page.web_page_regenerate_code_clicked()
        }
    }
}
