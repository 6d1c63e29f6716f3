// SettingsLookFeelPage: the Look/Feel tab: fader follow, track logging, waveform requests, the MCP
// server's mode, fuzzy title matching, float on top, the deck count, the waveform style with its HSV
// colour picker, glow and cues on the waveform. Five labels open a help text when the pointer rests.
import QtQuick
import Quillmarsh.Ui
import Quillmarsh.Settings

SettingsPage {
    id: page
    objectName: "SettingsLookFeelPage"

    readonly property var fader_choices: [
        { label: "Off", value: 0 },
        { label: "LTP", value: 1 },
        { label: "HTP", value: 2 },
        { label: "Xfade", value: 3 },
        { label: "LHTP", value: 4 },
    ]
    readonly property var mcp_choices: [
        { label: "Disabled", value: 0 },
        { label: "Simple", value: 1 },
        { label: "Advanced", value: 2 },
    ]
    readonly property var deck_choices: [
        { label: "2", value: 2 },
        { label: "4", value: 4 },
        { label: "6", value: 6 },
    ]
    readonly property var waveform_styles: ["Regular", "Solarized", "Muted", "Gangrene", "Blue Steel", "HSV"]

    // The help texts (Markdown), one per row that explains itself.
    readonly property string always_request_help:
        "Request a fresh waveform from the gateway every time a track loads, even when a cached copy is already available.\n\n"
        + "Use this if cached waveforms are stale or incomplete. Costs one transfer per track load."
    readonly property string mcp_help:
        "Lets an AI assistant work with your cues and setlist. Point your MCP client at the bundled `quillmarsh-mcp-bridge` helper.\n\n"
        + "**Simple** — add cues and setlist tracks, and view existing ones.\n\n"
        + "**Advanced** — also edit and **delete** cues and setlist tracks. Deletions cannot be undone."
    readonly property string fuzzy_help: "Uses pattern matching to find track titles close in similarity."
    readonly property string decks_help:
        "**2** — show decks 1 and 2 only (decks 3 and 4 still run).\n\n"
        + "**4** — four decks.\n\n"
        + "**6** — six decks in the stacked layout; the grid shows decks 1-4. Decks 5 and 6 aren't sent over TCNet or driven by mixer upfaders."
    readonly property string cues_help:
        "Draw the cue list and the DJ software's hot/memory cues over each deck's waveform."

    // The window's form; without a window every field reads as its default (false, 0).
    readonly property var form: SettingsWindowGlobals.settings_form ? SettingsWindowGlobals.settings_form.form : null
    readonly property bool picker_wanted: Math.abs(number("waveform_shader") - 5) < 0.000001
    // What the Decks row shows: 2 in two-deck mode, else the deck count.
    readonly property int decks_value: flag("two_decks_mode") ? 2 : number("deck_count")
    readonly property alias picker_slot: picker_slot

    function flag(name) {
        return page.form && page.form[name] !== undefined ? Boolean(page.form[name]) : false;
    }

    function number(name) {
        return page.form && page.form[name] !== undefined ? Number(page.form[name]) : 0;
    }

    // The one record edit: nothing without the window.
    function edit(name, value) {
        if (page.tabs && SettingsWindowGlobals.settings_form)
            page.tabs.edit_form(name, value);
    }

    // A toggle writes the opposite of the form's value at the moment of the click.
    function flip(name) {
        edit(name, !flag(name));
    }

    function edit_setting_fader_control_mode(value) { edit("fader_control_mode", value); }
    function edit_setting_track_logging_enabled() { flip("track_logging_enabled"); }
    function edit_setting_always_request_waveforms() { flip("always_request_waveforms"); }
    function edit_setting_mcp_mode(value) { edit("mcp_mode", value); }
    function edit_setting_fuzzy_matching() { flip("fuzzy_matching"); }
    function edit_setting_float_on_top() { flip("float_on_top"); }
    function edit_setting_waveform_shader(index) { edit("waveform_shader", index); }
    function edit_setting_glow() { flip("glow"); }
    function edit_setting_waveform_cues() { flip("waveform_cues"); }

    // A text that is no plain decimal stores 0.
    function edit_setting_fuzzy_threshold(text) {
        edit("fuzzy_threshold", SettingsText.decimal_value(text));
    }

    // Two writes: the two-deck flag, then the count (6 for "6", else 4).
    function edit_setting_deck_count(value) {
        edit("two_decks_mode", Math.abs(value - 2) < 0.000001);
        edit("deck_count", Math.abs(value - 6) < 0.000001 ? 6 : 4);
    }

    // Names the popup an area just opened, so it can be found by its name.
    function name_help(area, name) {
        const popup = area.popup_id === 0 ? null : WindowGlobals.popups.item(area.popup_id);
        if (popup)
            popup.objectName = name;
    }

    BoxColumn {
        objectName: "fader_group"
        spacing: 6

        SettingsLabel {
            objectName: "fader_label"
            text: "Decks Follow Mixer"
            verticalAlignment: Text.AlignTop
        }

        ChoiceRow {
            objectName: "fader_choice"
            choices: page.fader_choices
            current_value: page.number("fader_control_mode")
            onChosen: value => page.edit_setting_fader_control_mode(value)
        }
    }

    BoxRow {
        objectName: "track_logging_row"

        SettingsLabel {
            objectName: "track_logging_label"
            text: "Track Logging"
            verticalAlignment: Text.AlignTop
        }

        SettingToggle {
            objectName: "track_logging_toggle"
            is_on: page.flag("track_logging_enabled")
            clicked: function () { page.edit_setting_track_logging_enabled(); }
            Box.stretch: 1
        }
    }

    BoxRow {
        objectName: "always_request_row"

        SettingsLabel {
            objectName: "always_request_label"
            text: "Always Request Waveforms"

            HelpArea {
                id: always_request_help_area
                objectName: "always_request_help"
                anchors.fill: parent
                help_text: page.always_request_help
                onPopup_idChanged: page.name_help(always_request_help_area, "SettingsLookHelpPopupA")
            }
        }

        SettingToggle {
            objectName: "always_request_toggle"
            is_on: page.flag("always_request_waveforms")
            clicked: function () { page.edit_setting_always_request_waveforms(); }
            Box.stretch: 1
        }
    }

    BoxRow {
        objectName: "mcp_row"

        SettingsLabel {
            objectName: "mcp_label"
            text: "MCP Server"

            HelpArea {
                id: mcp_help_area
                objectName: "mcp_help"
                anchors.fill: parent
                help_text: page.mcp_help
                onPopup_idChanged: page.name_help(mcp_help_area, "SettingsLookHelpPopupB")
            }
        }

        ChoiceRow {
            objectName: "mcp_choice"
            choices: page.mcp_choices
            current_value: page.number("mcp_mode")
            Box.stretch: 1
            onChosen: value => page.edit_setting_mcp_mode(value)
        }
    }

    Rectangle {
        objectName: "divider_1"
        color: "#5a5a5a"
        Box.min_width: 0
        Box.min_height: 1
        Box.preferred_height: 1
        Box.max_height: 1
    }

    BoxRow {
        objectName: "fuzzy_row"

        SettingsLabel {
            objectName: "fuzzy_label"
            text: "Fuzzy Track Matching"

            HelpArea {
                id: fuzzy_help_area
                objectName: "fuzzy_help"
                anchors.fill: parent
                help_text: page.fuzzy_help
                onPopup_idChanged: page.name_help(fuzzy_help_area, "SettingsLookHelpPopupC")
            }
        }

        SettingsLineEdit {
            objectName: "threshold_field"
            value: SettingsText.float_text(page.number("fuzzy_threshold"))
            validator: DecimalValidator {}
            Box.min_width: 70
            Box.preferred_width: 70
            Box.max_width: 70
            Box.stretch: 1
            onEdited: text => page.edit_setting_fuzzy_threshold(text)
        }

        Item {
            objectName: "threshold_gap"
            Box.min_width: 10
            Box.preferred_width: 10
            Box.max_width: 10
            Box.stretch: 1
        }

        SettingToggle {
            objectName: "fuzzy_toggle"
            is_on: page.flag("fuzzy_matching")
            clicked: function () { page.edit_setting_fuzzy_matching(); }
            Box.stretch: 1
        }
    }

    Rectangle {
        objectName: "divider_2"
        color: "#5a5a5a"
        Box.min_width: 0
        Box.min_height: 1
        Box.preferred_height: 1
        Box.max_height: 1
    }

    BoxRow {
        objectName: "float_on_top_row"

        SettingsLabel {
            objectName: "float_on_top_label"
            text: "Float On Top"
            verticalAlignment: Text.AlignTop
        }

        SettingToggle {
            objectName: "float_on_top_toggle"
            is_on: page.flag("float_on_top")
            clicked: function () { page.edit_setting_float_on_top(); }
            Box.stretch: 1
        }
    }

    BoxRow {
        objectName: "decks_row"

        SettingsLabel {
            objectName: "decks_label"
            text: "Decks"
            verticalAlignment: Text.AlignTop

            HelpArea {
                id: decks_help_area
                objectName: "decks_help"
                anchors.fill: parent
                help_text: page.decks_help
                onPopup_idChanged: page.name_help(decks_help_area, "SettingsLookHelpPopupD")
            }
        }

        ChoiceRow {
            objectName: "decks_choice"
            choices: page.deck_choices
            current_value: page.decks_value
            min_item_width: 40
            Box.stretch: 1
            onChosen: value => page.edit_setting_deck_count(value)
        }
    }

    Rectangle {
        objectName: "divider_3"
        color: "#5a5a5a"
        Box.min_width: 0
        Box.min_height: 1
        Box.preferred_height: 1
        Box.max_height: 1
    }

    BoxRow {
        objectName: "waveform_style_row"

        SettingsLabel {
            objectName: "waveform_style_label"
            text: "Waveform Style"
        }

        Item {
            objectName: "waveform_style_filler"
            Box.min_width: 0
            Box.preferred_width: 0
            Box.stretch: 1
        }

        OptionSelector {
            objectName: "waveform_style_selector"
            options: page.waveform_styles
            current_index: page.number("waveform_shader")
            Box.stretch: 1
            onChosen: index => page.edit_setting_waveform_shader(index)
        }
    }

    BoxRow {
        objectName: "glow_row"

        SettingsLabel {
            objectName: "glow_label"
            text: "Glow"
            verticalAlignment: Text.AlignTop
        }

        SettingToggle {
            objectName: "glow_toggle"
            is_on: page.flag("glow")
            clicked: function () { page.edit_setting_glow(); }
            Box.stretch: 1
        }
    }

    BoxRow {
        objectName: "cues_row"

        SettingsLabel {
            objectName: "cues_label"
            text: "Cues on Waveform"

            HelpArea {
                id: cues_help_area
                objectName: "cues_help"
                anchors.fill: parent
                help_text: page.cues_help
                onPopup_idChanged: page.name_help(cues_help_area, "SettingsLookHelpPopupE")
            }
        }

        SettingToggle {
            objectName: "cues_toggle"
            is_on: page.flag("waveform_cues")
            clicked: function () { page.edit_setting_waveform_cues(); }
            Box.stretch: 1
        }
    }

    // The colour picker, built while the style is "HSV" and dropped otherwise; always the last cell.
    Loader {
        id: picker_slot
        objectName: "picker_slot"
        active: page.picker_wanted
        visible: active
        sourceComponent: HsvColorPicker {}
        Box.min_width: item ? (item as BoxLayout).minimum_width : 0
        Box.min_height: item ? (item as BoxLayout).minimum_height : 0
        Box.preferred_height: item ? (item as BoxLayout).implicitHeight : 0
    }
}
