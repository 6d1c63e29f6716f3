// MainWindowContent: everything inside the main window: top bar, header, mixer row, deck area, shortcuts.
import QtQuick
import Quillmarsh.Panel
import Quillmarsh.Ui

Item {
    id: root

    property bool stacked_layout: false
    readonly property bool more_than_four_decks: WindowGlobals.app_bridge.visible_decks > 4
    readonly property bool wide_stacked: stacked_layout && WindowGlobals.app_bridge.visible_decks >= 5
    readonly property real minimum_width: stacked_layout ? 900 : 720
    readonly property real minimum_height: wide_stacked ? 780 : (stacked_layout ? 720 : 480)
    readonly property real scale_factor: WindowGlobals.ui_scale.scale
    readonly property real mixer_row_height: Math.max(30 * scale_factor, Math.ceil(mixer_label.implicitHeight))
    readonly property int grid_row_count: Math.trunc(Math.max(0, Math.min(WindowGlobals.app_bridge.visible_decks, 4) * 0.5))
    readonly property int stacked_row_count: Math.max(0, WindowGlobals.app_bridge.visible_decks)
    readonly property Item shortcut_scope: key_scope

    signal export_project()
    signal import_project()
    signal stacked_layout_changed(bool stacked)
    signal toggle_actions()
    signal toggle_chat()
    signal toggle_control()
    signal open_cue_editor()
    signal toggle_cue_list()
    signal toggle_cue_display()
    signal toggle_feedback()
    signal toggle_midi_mapping()
    signal toggle_monitor()
    signal edit_global_script()
    signal toggle_setlist()
    signal open_settings()
    signal toggle_timecode_b()
    signal toggle_timecode_overlay()
    // The main window's own actions, which the window answers.
    signal set_on_air(bool on)
    signal mixer_filter_changed(int live_deck, string address)
    signal mixer_deck_changed(int live_deck, int index)
    signal project_name_changed(string text)

    // The nine keyboard shortcuts: key, the modifiers that must be held, and whether Shift is
    // ignored (layouts that need Shift for digits).
    readonly property var shortcuts: [
        { key: Qt.Key_Tab, modifiers: Qt.NoModifier, ignore_shift: false, action: "toggle_layout" },
        { key: Qt.Key_Space, modifiers: Qt.NoModifier, ignore_shift: false, action: "toggle_on_air" },
        { key: Qt.Key_Comma, modifiers: Qt.ControlModifier, ignore_shift: false, action: "open_settings" },
        { key: Qt.Key_1, modifiers: Qt.NoModifier, ignore_shift: true, action: "select_deck", deck: 1 },
        { key: Qt.Key_2, modifiers: Qt.NoModifier, ignore_shift: true, action: "select_deck", deck: 2 },
        { key: Qt.Key_3, modifiers: Qt.NoModifier, ignore_shift: true, action: "select_deck", deck: 3 },
        { key: Qt.Key_4, modifiers: Qt.NoModifier, ignore_shift: true, action: "select_deck", deck: 4 },
        { key: Qt.Key_5, modifiers: Qt.NoModifier, ignore_shift: true, action: "select_deck", deck: 5 },
        { key: Qt.Key_6, modifiers: Qt.NoModifier, ignore_shift: true, action: "select_deck", deck: 6 },
    ]

    function main_window_ui_scale() {
        const a = width / 1200;
        const b = height / 900;
        let m = isNaN(b) ? a : Math.min(a, b);
        m = Math.min(m, 1.0);
        return Math.max(m, 0.55);
    }

    function main_window_select_deck(n) {
        if (n > WindowGlobals.app_bridge.visible_decks)
            return;
        WindowGlobals.deck_actions.send_mediator_number(0, n);
    }

    function toggle_layout_saved() {
        stacked_layout = !stacked_layout;
        root.stacked_layout_changed(stacked_layout);
    }

    function toggle_on_air() {
        root.set_on_air(!WindowGlobals.app_bridge.on_air);
    }

    // True when the press matched a shortcut (and ran it).
    function handle_key(key, modifiers) {
        const held = modifiers & (Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier);
        for (let i = 0; i < shortcuts.length; ++i) {
            const s = shortcuts[i];
            const compared = s.ignore_shift ? held & ~Qt.ShiftModifier : held;
            if (s.key !== key || compared !== s.modifiers)
                continue;
            switch (s.action) {
            case "toggle_layout": toggle_layout_saved(); break;
            case "toggle_on_air": toggle_on_air(); break;
            case "open_settings": root.open_settings(); break;
            case "select_deck": main_window_select_deck(s.deck); break;
            }
            return true;
        }
        return false;
    }

    function write_scale(with_height) {
        WindowGlobals.ui_scale.scale = main_window_ui_scale();
        if (with_height)
            WindowGlobals.ui_scale.height = height;
    }

    onHeightChanged: write_scale(true)
    onWidthChanged: write_scale(false)
    // Rebuilt header and deck parts may have taken the keyboard; the shortcuts need it back.
    onMore_than_four_decksChanged: key_scope.forceActiveFocus()
    onStacked_layoutChanged: key_scope.forceActiveFocus()
    Component.onCompleted: {
        write_scale(true);
        key_scope.forceActiveFocus();
    }

    FocusScope {
        id: key_scope
        objectName: "key_scope"
        anchors.fill: parent
        focus: true
        Keys.onPressed: event => {
            // Shift+Tab is no shortcut, and must not walk the keyboard out of the shortcut scope either.
            if (root.handle_key(event.key, event.modifiers) || event.key === Qt.Key_Backtab)
                event.accepted = true;
        }
    }

    Rectangle {
        objectName: "column_background"
        anchors.fill: parent
        color: "#141414"

        BoxColumn {
            id: main_column
            objectName: "main_column"
            anchors.fill: parent
            top_padding: 10
            bottom_padding: 0
            spacing: 10

            Item {
                id: top_bar
                objectName: "top_bar"
                Box.min_height: 50
                Box.preferred_height: 50
                Box.max_height: 50

                BoxRow {
                    objectName: "top_bar_row"
                    anchors.fill: parent
                    left_padding: 10
                    right_padding: 10
                    spacing: 10

                    // A fixed cell, so the row never asks the toggle for a size that follows its own height.
                    Item {
                        objectName: "on_air_cell"
                        Box.min_width: 150
                        Box.preferred_width: 150
                        Box.max_width: 150
                        Box.min_height: 50
                        Box.max_height: 50

                        OnAirToggle {
                            objectName: "on_air_button"
                            width: 150
                            height: 50
                            active: WindowGlobals.app_bridge.on_air
                            tint: "#00c800"
                            icon: Qt.resolvedUrl("icons/on_air.svg")
                            fit_icon: true
                            onClicked: root.toggle_on_air()
                        }
                    }

                    Item {
                        objectName: "top_bar_spacer"
                        Box.stretch: 1
                    }

                    Image {
                        objectName: "logo"
                        source: Qt.resolvedUrl("icons/logo.svg")
                        sourceSize.width: 480
                        fillMode: Image.PreserveAspectFit
                        Box.min_width: 240
                        Box.preferred_width: 240
                        Box.max_width: 240
                        Box.min_height: 50
                        Box.max_height: 50
                    }
                }

                Loader {
                    objectName: "MainWindowPartB"
                    active: root.wide_stacked
                    x: 170
                    y: 0
                    width: Math.max(0, 0.3 * root.width - 190)
                    height: 50
                    sourceComponent: TimecodeReadout {
                        objectName: "compact_readout"
                        nominal_size: Math.min(Math.max(Math.max(0, 0.3 * root.width - 190) / 4.9, 20), 50) // qmllint disable unqualified
                        color: WindowGlobals.app_bridge.on_air ? Qt.rgba(140 / 255, 210 / 255, 140 / 255, 1)
                                                 : Qt.rgba(200 / 255, 200 / 255, 200 / 255, 1)
                        text: WindowGlobals.app_bridge.timecode_text
                        visible: width > 0
                        onRight_pressed: root.toggle_timecode_overlay() // qmllint disable unqualified
                        Component.onCompleted: start_tracking()
                    }
                }

                MainWindowTopBarButtons {
                    objectName: "MainWindowTopBarButtons"
                    x: (root.width - 0.4 * root.width) / 2
                    y: 0
                    width: 0.4 * root.width
                    height: 50
                    show_settings: root.wide_stacked
                    onExport_project: root.export_project()
                    onImport_project: root.import_project()
                    onToggle_actions: root.toggle_actions()
                    onToggle_chat: root.toggle_chat()
                    onToggle_control: root.toggle_control()
                    onOpen_cue_editor: root.open_cue_editor()
                    onToggle_cue_list: root.toggle_cue_list()
                    onToggle_cue_display: root.toggle_cue_display()
                    onToggle_midi_mapping: root.toggle_midi_mapping()
                    onToggle_monitor: root.toggle_monitor()
                    onEdit_global_script: root.edit_global_script()
                    onToggle_setlist: root.toggle_setlist()
                    onOpen_settings: root.open_settings()
                    onToggle_timecode_b: root.toggle_timecode_b()
                }
            }

            Loader {
                objectName: "MainWindowProjectBar"
                active: !root.wide_stacked
                visible: active
                Box.min_height: 70 * root.scale_factor
                Box.preferred_height: 170 * root.scale_factor
                Box.max_height: 170 * root.scale_factor
                sourceComponent: MainWindowProjectBar {
                    window_width: root.width // qmllint disable unqualified
                    window_height: root.height // qmllint disable unqualified
                    stacked_layout: root.stacked_layout // qmllint disable unqualified
                    key_scope: root.shortcut_scope // qmllint disable unqualified
                    onToggle_timecode_overlay: root.toggle_timecode_overlay() // qmllint disable unqualified
                    onOpen_settings: root.open_settings() // qmllint disable unqualified
                    onProject_name_changed: text => root.project_name_changed(text) // qmllint disable unqualified
                    // The button's choice is not saved: nothing is raised.
                    onToggle_layout: root.stacked_layout = !root.stacked_layout // qmllint disable unqualified
                }
            }

            BoxRow {
                id: mixer_row
                objectName: "mixer_row"
                left_padding: 15
                right_padding: 0
                spacing: 8
                cross_alignment: BoxLayout.Start
                Box.min_height: root.mixer_row_height
                Box.preferred_height: root.mixer_row_height
                Box.max_height: root.mixer_row_height

                Loader {
                    objectName: "MainWindowPartC"
                    active: root.wide_stacked
                    visible: active
                    Box.min_width: item ? Math.ceil((item as Item).implicitWidth) : 0
                    Box.preferred_width: item ? Math.ceil((item as Item).implicitWidth) : 0
                    sourceComponent: Text {
                        objectName: "compact_project_label"
                        text: "Project:"
                        color: "#969696"
                        font.pixelSize: 14 * root.scale_factor // qmllint disable unqualified
                        verticalAlignment: Text.AlignVCenter
                        Accessible.name: text
                    }
                }

                Loader {
                    objectName: "MainWindowPartD"
                    active: root.wide_stacked
                    visible: active
                    Box.min_width: 176
                    Box.preferred_width: 176
                    Box.max_width: 176
                    Box.stretch: 1
                    Box.min_height: 30 * root.scale_factor
                    Box.max_height: 30 * root.scale_factor
                    sourceComponent: ProjectNameField {
                        objectName: "compact_project_name_field"
                        font.pixelSize: 14 * root.scale_factor // qmllint disable unqualified
                        key_scope: root.shortcut_scope // qmllint disable unqualified
                        onCommitted: text => root.project_name_changed(text) // qmllint disable unqualified
                    }
                }

                Loader {
                    objectName: "MainWindowPartE"
                    active: root.wide_stacked
                    visible: active
                    Box.min_width: 12
                    Box.preferred_width: 12
                    Box.max_width: 12
                    Box.stretch: 1
                    sourceComponent: Item {}
                }

                Text {
                    id: mixer_label
                    objectName: "mixer_label"
                    text: "Mixer:"
                    color: "#969696"
                    font.pixelSize: 14 * root.scale_factor
                    verticalAlignment: Text.AlignVCenter
                    Box.min_width: Math.ceil(implicitWidth)
                    Box.preferred_width: Math.ceil(implicitWidth)
                    Accessible.name: text
                }

                OptionSelector {
                    objectName: "mixer_filter_selector"
                    options: WindowGlobals.app_bridge.source_addresses
                    current_index: WindowGlobals.app_bridge.mixer_source_index
                    background: "#282828"
                    Box.min_width: 200
                    Box.preferred_width: 200
                    Box.max_width: 200
                    Box.min_height: 30 * root.scale_factor
                    Box.max_height: 30 * root.scale_factor
                    onChosen: index => root.mixer_filter_changed(WindowGlobals.app_bridge.live_deck, option_text(index))
                }

                OptionSelector {
                    objectName: "mixer_assignment_selector"
                    options: ["1", "2"]
                    current_index: WindowGlobals.app_bridge.mixer_deck
                    background: "#282828"
                    min_popup_width: 60
                    Box.min_width: 60
                    Box.preferred_width: 60
                    Box.max_width: 60
                    Box.min_height: 30 * root.scale_factor
                    Box.max_height: 30 * root.scale_factor
                    onChosen: index => root.mixer_deck_changed(WindowGlobals.app_bridge.live_deck, index)
                }

                Item {
                    objectName: "mixer_spacer"
                    Box.stretch: 1
                }
            }

            Loader {
                objectName: "grid_host"
                active: !root.stacked_layout
                visible: active
                Box.stretch: 1
                sourceComponent: BoxColumn {
                    id: grid
                    objectName: "MainWindowPartG"
                    spacing: 20

                    function rebuild() {
                        grid_rows.model = 0;
                        grid_rows.model = root.grid_row_count; // qmllint disable unqualified
                    }

                    Component.onCompleted: rebuild()

                    // Any change of the visible deck count rebuilds every deck row.
                    Connections {
                        target: WindowGlobals.app_bridge
                        function onVisible_decks_changed() { grid.rebuild(); }
                    }

                    Repeater {
                        id: grid_rows
                        visible: false
                        model: 0
                        delegate: BoxRow {
                            id: grid_row_item
                            required property int index
                            readonly property int grid_row: index
                            objectName: "MainWindowPartF"
                            left_padding: 15
                            right_padding: 15
                            spacing: 20
                            Box.stretch: 1

                            Repeater {
                                visible: false
                                model: 2
                                delegate: DeckPanel {
                                    id: grid_panel
                                    required property int index
                                    readonly property int column: index
                                    deck_number: grid_row_item.grid_row * 2 + column + 1 // qmllint disable unqualified
                                    objectName: "deck_panel_" + deck_number
                                    Box.min_width: 0
                                    Box.stretch: 1

                                    DeckRowValues { id: grid_deck_rows; deck_number: grid_panel.deck_number }
                                    live_deck: WindowGlobals.app_bridge.live_deck
                                    title: grid_deck_rows.title
                                    artist: grid_deck_rows.artist
                                    time_text: grid_deck_rows.time_text
                                    setlist_offset: grid_deck_rows.setlist_offset
                                    bpm: grid_deck_rows.bpm
                                    level: grid_deck_rows.level
                                    progress: grid_deck_rows.progress
                                    beat: grid_deck_rows.beat
                                    window_image: grid_deck_rows.window_image
                                    waveform_image: grid_deck_rows.waveform_image
                                    cues: grid_deck_rows.cues
                                    source_addresses: WindowGlobals.app_bridge.source_addresses
                                    source_address_index: grid_deck_rows.source_address_index
                                    source_deck_index: grid_deck_rows.source_deck_index
                                }
                            }
                        }
                    }
                }
            }

            Loader {
                objectName: "stacked_host"
                active: root.stacked_layout
                visible: active
                Box.stretch: 1
                sourceComponent: BoxColumn {
                    id: stack
                    objectName: "MainWindowPartI"
                    padding: 15
                    spacing: root.stacked_row_count < 5 ? 20 : 10 // qmllint disable unqualified

                    function rebuild() {
                        stacked_rows.model = 0;
                        stacked_rows.model = root.stacked_row_count; // qmllint disable unqualified
                    }

                    Component.onCompleted: rebuild()

                    Connections {
                        target: WindowGlobals.app_bridge
                        function onVisible_decks_changed() { stack.rebuild(); }
                    }

                    Repeater {
                        id: stacked_rows
                        visible: false
                        model: 0
                        // The compact panel sets its own minimum size.
                        delegate: DeckPanelCompact {
                            id: stacked_panel
                            required property int index
                            deck_number: index + 1
                            objectName: "deck_panel_" + deck_number
                            Box.preferred_height: (root.stacked_row_count >= 5 ? 100 : 120) * root.scale_factor // qmllint disable unqualified
                            Box.stretch: 1

                            DeckRowValues { id: stacked_deck_rows; deck_number: stacked_panel.deck_number }
                            live_deck: WindowGlobals.app_bridge.live_deck
                            title: stacked_deck_rows.title
                            artist: stacked_deck_rows.artist
                            time_text: stacked_deck_rows.time_text
                            setlist_offset: stacked_deck_rows.setlist_offset
                            bpm: stacked_deck_rows.bpm
                            level: stacked_deck_rows.level
                            progress: stacked_deck_rows.progress
                            beat: stacked_deck_rows.beat
                            window_image: stacked_deck_rows.window_image
                            waveform_image: stacked_deck_rows.waveform_image
                            cues: stacked_deck_rows.cues
                            source_addresses: WindowGlobals.app_bridge.source_addresses
                            source_address_index: stacked_deck_rows.source_address_index
                            source_deck_index: stacked_deck_rows.source_deck_index
                        }
                    }

                    Loader {
                        objectName: "MainWindowPartH"
                        active: root.stacked_row_count === 2 // qmllint disable unqualified
                        visible: active
                        Box.min_height: 0
                        Box.preferred_height: 0
                        Box.stretch: 1
                        sourceComponent: Item {
                            Item {}
                        }
                    }
                }
            }
        }
    }

    MouseArea {
        id: help_button
        objectName: "help_button"
        x: root.width - 30
        y: 5
        width: 25
        height: 25
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.toggle_feedback()

        Rectangle {
            objectName: "help_box"
            anchors.fill: parent
            radius: 5
            border.width: 0
            color: help_button.containsMouse ? Qt.rgba(100 / 255, 100 / 255, 100 / 255, 153 / 255) : "transparent"

            Text {
                id: help_text
                objectName: "help_text"
                text: "?"
                font.pixelSize: 14
                color: WindowGlobals.style_palette.foreground
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                x: (25 - width) / 2
                y: (25 - height) / 2
                Accessible.name: text
            }
        }
    }
}
