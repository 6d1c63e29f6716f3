// CueEditorWindow: one track's cues edited against its waveform: the track's artist and title, the Link
// choice and the zoom buttons, an overview strip of the whole track, a time ruler over the zoomable
// waveform, the cues as ticks on the strip and as draggable markers on the waveform (each drawn by one
// item, whatever the number of cues), the linked deck's playhead in both, and the cue table. The program writes the track, its images and its cues; what the
// operator does leaves as root signals. The zoom and scroll arithmetic, and where things sit over the
// view, are the CueEditorViewModel's.
import QtQuick
import Quillmarsh.Cue
import Quillmarsh.CueEditorWindow
import Quillmarsh.Deck
import Quillmarsh.Ui

AppWindow {
    id: root
    objectName: "CueEditorWindow"

    title: "Cue Editor"
    width: 1200
    height: 650
    minimumWidth: 900
    minimumHeight: 520

    // The track in the editor (also the track its cues are kept under) and its artist text.
    property string track_title: ""
    property string track_artist: ""
    // Frames per second of the cue timecode texts.
    property real frame_rate: 30.0
    // The linked deck, 1 to 6, or 0 for none.
    property int link_deck: 0
    readonly property var link_options_4: [
        { label: "Off", value: 0 }, { label: "1", value: 1 }, { label: "2", value: 2 }, { label: "3", value: 3 },
        { label: "4", value: 4 }
    ]
    readonly property var link_options_6: link_options_4.concat([{ label: "5", value: 5 }, { label: "6", value: 6 }])
    // The cue table's rows (CueTableRow roles) and its selected cue, -1 for none.
    property var cue_table_rows: empty_table_rows
    property alias selected_cue_id: table.selected_cue_id

    // The track's length in seconds (0 while unknown), the linked deck's position (-1 for none) and the
    // two pictures the renderer draws: the whole track 2048 x 31 and the visible part at the area's size.
    property real track_duration: 0
    property real playhead_time: -1.0
    property var overview_image
    property var waveform_image
    // The cues on the waveform (label, id, time, beat_sync); a drag changes one row in place.
    property var cue_markers: empty_markers
    // The answer of a snap_drag_time handler, written while the signal runs.
    property real snapped_time: 0

    // The view: every band is view_width wide; time t lies at px_per_sec * t - scroll_x.
    readonly property real view_width: width - 24
    readonly property real scroll_view_width: view_width
    readonly property real render_width: view_width
    readonly property real render_height: waveform_area.height
    readonly property point waveform_origin: Qt.point(waveform_column.x + waveform_area.x,
                                                      waveform_column.y + waveform_area.y)
    readonly property real effective_duration: view.effective_duration
    readonly property real px_per_sec: view.px_per_sec
    readonly property real min_px_per_sec: view.min_px_per_sec
    readonly property real fit_px_per_sec: view.fit_px_per_sec
    readonly property bool fit_pending: view.fit_pending
    readonly property real scroll_x: view.scroll_x
    readonly property real content_width: view.content_width
    readonly property real max_scroll_x: view.max_scroll_x
    readonly property real center_time: view.center_time
    readonly property real zoom_ratio: view.zoom_ratio
    readonly property real zoom_anchor_time: view.zoom_anchor_time
    readonly property real press_scroll_x: view.press_scroll_x
    readonly property real overview_box_x: view.overview_box_x
    readonly property real overview_box_width: view.overview_box_width
    readonly property bool playhead_visible: playhead_time >= 0 && link_deck > 0 && playhead_time <= effective_duration
    readonly property var ruler_steps: [1, 5, 10, 30, 60, 300, 600]
    readonly property int ruler_step_index: view.ruler_step_index
    readonly property real ruler_step: view.ruler_step
    readonly property int ruler_first_tick: view.ruler_first_tick
    readonly property int ruler_last_tick: view.ruler_last_tick
    readonly property int ruler_tick_count: view.ruler_tick_count

    // A dragged cue marker: its row's index (-1 while none is dragged), its row and the pointer's x in
    // the waveform area.
    property int drag_cue_index: -1
    property var drag_cue_row: ({})
    property real drag_x: 0
    // Where the pointer took the dragged marker, px right of its cue line.
    property real drag_grab_offset: 0

    // Ids of the open help popups, 0 when none.
    property alias link_help_popup_id: link_help.popup_id
    property alias waveform_help_popup_id: waveform_help.popup_id

    readonly property alias view_model: view

    signal add_cue_at(real time)
    signal cue_drag_finished(int id, real time)
    // Its handler answers by writing snapped_time.
    signal snap_drag_time(real time, bool beat_sync)
    signal view_changed()
    signal link_deck_selected(int index)
    signal set_cue_beat(string track, int id, string text, real key)
    signal set_cue_beat_sync(string track, int id, bool on, real key)
    signal center_on_cue(int id)
    signal delete_cue(string track, int id, real key)
    signal edit_cue_script(string track, int id, string label)
    signal rename_cue(string track, int id, string label, real key)
    signal set_cue_time_text(string track, int id, string text, real key)

    function cue_editor_set_scroll(x) {
        view.set_scroll(x);
    }

    function cue_editor_zoom_at(anchor_x, factor) {
        view.zoom_at(anchor_x, factor);
    }

    function cue_editor_center_on_time(t) {
        view.center_on_time(t);
    }

    function cue_editor_fit_to_width() {
        view.fit_to_width();
    }

    // The view's values are passed in, so a binding that calls this follows zoom and scroll.
    function cue_editor_time_to_x(t) {
        return view.time_to_x_at(t, root.px_per_sec, root.scroll_x);
    }

    // The live drag step: the time under x, snapped by the program's handler (0 without one), kept on the
    // track, replaces the row's time. The cue list changes only when the drag ends.
    function cue_editor_drag_cue_to(index, row, x) {
        const time = view.drag_time_at(x);
        snapped_time = 0;
        snap_drag_time(time, row.beat_sync === true);
        const landed = view.clamp_cue_time(snapped_time);
        if (cue_markers && index >= 0 && index < cue_markers.count)
            cue_markers.set(index, Object.assign({}, row, { time: landed }));
    }

    function name_help(area, name) {
        const popup = area.popup_id === 0 ? null : WindowGlobals.popups.item(area.popup_id);
        if (popup)
            popup.objectName = name;
    }

    Component.onCompleted: view.watch_pinch(root)

    CueEditorViewModel {
        id: view
        track_duration: root.track_duration
        view_width: root.scroll_view_width
        drag_cue_index: root.drag_cue_index
        drag_x: root.drag_x
        hovering: waveform_help.containsMouse
        hover_x: waveform_help.pointer.x
        onScrolled: root.view_changed()
    }

    ListModel {
        id: empty_table_rows
    }

    ListModel {
        id: empty_markers
    }

    // While a marker is dragged near an edge the view scrolls, and the marker stays under the pointer.
    Timer {
        objectName: "auto_scroll_timer"
        interval: 16
        repeat: true
        running: view.auto_scrolling
        onTriggered: {
            view.auto_scroll_tick();
            root.cue_editor_drag_cue_to(root.drag_cue_index, root.drag_cue_row, root.drag_x);
        }
    }

    Rectangle {
        objectName: "background"
        x: 0
        y: 0
        width: root.width
        height: root.height
        color: "#181818"
        border.width: 0
    }

    FocusScope {
        objectName: "focus_scope"
        x: 0
        y: 0
        width: root.width
        height: root.height
        focus: true

        // Escape only hides: the close request, which saves the cue list, is the window manager's.
        Shortcut {
            objectName: "escape_shortcut"
            sequence: "Escape"
            enabled: true
            context: Qt.WindowShortcut
            onActivated: root.hide()
        }
    }

    BoxColumn {
        objectName: "content_column"
        x: 0
        y: 0
        width: root.width
        height: root.height
        padding: 12
        spacing: 10

        BoxRow {
            id: header_row
            objectName: "header_row"
            spacing: 12
            readonly property real row_height: Math.max(text_column.implicitHeight, 30)
            Box.min_height: row_height
            Box.preferred_height: row_height
            Box.max_height: row_height

            Item {
                id: text_column
                objectName: "text_column"
                implicitHeight: artist_line.implicitHeight + 4 + title_line.implicitHeight
                Box.min_width: 0
                Box.preferred_width: 0
                Box.stretch: 1

                Text {
                    id: artist_line
                    objectName: "artist_line"
                    x: 0
                    y: 0
                    width: text_column.width
                    height: implicitHeight
                    text: root.track_artist
                    font.pixelSize: 14 * WindowGlobals.ui_scale.scale
                    color: "#aaaaaa"
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Accessible.name: text
                }

                Text {
                    id: title_line
                    objectName: "title_line"
                    x: 0
                    y: artist_line.height + 4
                    width: text_column.width
                    height: implicitHeight
                    text: root.track_title === "" ? "No track" : root.track_title
                    font.pixelSize: 20 * WindowGlobals.ui_scale.scale
                    font.weight: 700
                    color: "#ffffff"
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Accessible.name: text
                }
            }

            Item {
                objectName: "controls_container"
                Box.min_width: controls_row.implicitWidth
                Box.preferred_width: controls_row.implicitWidth
                Box.max_width: controls_row.implicitWidth

                BoxRow {
                    id: controls_row
                    objectName: "controls_row"
                    x: 0
                    y: (parent.height - 30) / 2
                    width: parent.width
                    height: 30
                    spacing: 8

                    Text {
                        id: link_label
                        objectName: "link_label"
                        text: "Link"
                        font.pixelSize: 14 * WindowGlobals.ui_scale.scale
                        color: "#aaaaaa"
                        verticalAlignment: Text.AlignVCenter
                        Box.min_width: Math.ceil(implicitWidth)
                        Box.preferred_width: Math.ceil(implicitWidth)
                        Box.max_width: Math.ceil(implicitWidth)
                        Box.min_height: 30
                        Box.max_height: 30
                        Accessible.name: text

                        HelpArea {
                            id: link_help
                            objectName: "link_help_area"
                            x: 0
                            y: 0
                            width: link_label.width
                            height: 30
                            help_text: "Link to a deck: shows its playhead over the waveform and follows whatever track it has loaded."
                            follow_pointer: true
                            onPopup_idChanged: root.name_help(link_help, "CueEditorHelpPopupA")
                        }
                    }

                    ChoiceRow {
                        id: link_choice
                        objectName: "link_choice"
                        choices: WindowGlobals.app_bridge.deck_count < 5 ? root.link_options_4 : root.link_options_6
                        current_value: root.link_deck
                        min_item_width: 30
                        Box.min_height: 30
                        Box.max_height: 30
                        Box.stretch: 1
                        onChosen: value => {
                            root.link_deck = value;
                            // The pick wrote the row's value; it follows the window's again.
                            link_choice.current_value = Qt.binding(() => root.link_deck);
                            root.link_deck_selected(value);
                        }
                    }

                    Item {
                        objectName: "controls_spacer"
                        Box.min_width: 8
                        Box.preferred_width: 8
                        Box.max_width: 8
                        Box.min_height: 30
                    }

                    SharedWidget {
                        objectName: "zoom_in_button"
                        text: "+"
                        background: "#4a4a4a"
                        Box.min_width: 30
                        Box.preferred_width: 30
                        Box.max_width: 30
                        Box.min_height: 30
                        Box.max_height: 30
                        onClicked: view.zoom_at(root.view_width * 0.5, 1.5)
                    }

                    SharedWidget {
                        objectName: "zoom_out_button"
                        text: "-"
                        background: "#4a4a4a"
                        Box.min_width: 30
                        Box.preferred_width: 30
                        Box.max_width: 30
                        Box.min_height: 30
                        Box.max_height: 30
                        onClicked: view.zoom_at(root.view_width * 0.5, 0.6666667)
                    }

                    SharedWidget {
                        objectName: "fit_button"
                        icon: Qt.resolvedUrl("icons/refresh.svg")
                        background: "#4a4a4a"
                        Box.min_width: 30
                        Box.preferred_width: 30
                        Box.max_width: 30
                        Box.min_height: 30
                        Box.max_height: 30
                        onClicked: view.fit_to_width()
                    }
                }
            }
        }

        // The whole track; the box marks the part in view. A press or drag brings the time under the
        // pointer to the middle of the view.
        Rectangle {
            id: overview_strip
            objectName: "overview_strip"
            color: "#0e0e0e"
            border.width: 1
            border.color: "#323232"
            radius: 0
            clip: true
            Box.min_height: 31
            Box.preferred_height: 31
            Box.max_height: 31

            LiveImage {
                objectName: "overview_image"
                x: 0
                y: 0
                width: overview_strip.width
                height: 31
                image: root.overview_image === undefined ? null : root.overview_image
            }

            // The strip's border again over its picture, which fills the strip.
            Rectangle {
                objectName: "overview_frame"
                x: 0
                y: 0
                width: overview_strip.width
                height: 31
                color: "transparent"
                border.width: 1
                border.color: "#323232"
            }

            // Each cue as a short tick along the strip's bottom, all drawn by one item (see CueMarkerLayer,
            // src/ui/cue_marker_layer.hpp); cues past the track's end are clipped.
            CueMarkerLayer {
                id: overview_ticks
                objectName: "overview_ticks"
                x: 0
                y: 0
                width: overview_strip.width
                height: 31
                style: "editor_ticks"
                program_cues: root.cue_markers
                px_per_sec: root.effective_duration > 0 ? root.view_width / root.effective_duration : 0
                scroll_x: 0
                selected_id: root.selected_cue_id
            }

            Loader {
                objectName: "overview_playhead_loader"
                active: root.playhead_visible

                sourceComponent: Rectangle {
                    objectName: "CueEditorPartB"
                    x: view.overview_playhead_x(root.playhead_time, root.effective_duration, root.view_width) // qmllint disable unqualified
                    y: 0
                    width: 2
                    height: 31
                    color: "#ffffff"
                }
            }

            Rectangle {
                objectName: "overview_box"
                x: root.overview_box_x
                y: 0
                width: root.overview_box_width
                height: 31
                color: "#19ffffff"
                border.width: 1
                border.color: "#7fffffff"
            }

            MouseArea {
                objectName: "overview_touch_area"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onPressed: mouse => {
                    if (mouse.button === Qt.LeftButton)
                        view.overview_seek(mouse.x);
                }
                onPositionChanged: mouse => {
                    if (pressedButtons & Qt.LeftButton)
                        view.overview_seek(mouse.x);
                }
            }
        }

        Item {
            id: waveform_column
            objectName: "waveform_column"
            // The area takes what the other rows leave; at the smallest window that is under 140.
            Box.min_height: 22
            Box.preferred_height: 162
            Box.stretch: 1

            Rectangle {
                objectName: "ruler_band"
                x: 0
                y: 0
                width: waveform_column.width
                height: 22
                color: "#1e1e1e"

                Item {
                    objectName: "ruler_clip"
                    x: 0
                    y: 0
                    width: parent.width
                    height: 22
                    clip: true

                    // Scrolling and zooming give the rows other times; only a change of their number
                    // adds or drops rows, at the end.
                    Repeater {
                        objectName: "ruler_ticks"
                        model: view.ruler_ticks

                        delegate: Rectangle {
                            id: ruler_tick
                            required property int index
                            required property int value
                            readonly property int tick: value
                            readonly property real tick_time: view.tick_time(root.ruler_first_tick, tick, root.ruler_step) // qmllint disable unqualified
                            readonly property real tick_x: root.cue_editor_time_to_x(tick_time) // qmllint disable unqualified
                            readonly property real label_width: Math.ceil(tick_label.implicitWidth)

                            objectName: "CueEditorPartC"
                            x: tick_x
                            y: 0
                            width: 1
                            height: 22
                            color: "#505050"

                            Text {
                                id: tick_label
                                objectName: "tick_label"
                                x: 4
                                y: 0
                                width: ruler_tick.label_width
                                height: 22
                                text: view.time_label(ruler_tick.tick_time) // qmllint disable unqualified
                                font.pixelSize: 10
                                color: "#a0a0a0"
                                verticalAlignment: Text.AlignVCenter
                                horizontalAlignment: Text.AlignLeft
                                Accessible.name: text
                            }
                        }
                    }
                }
            }

            Rectangle {
                id: waveform_area
                objectName: "waveform_area"
                x: 0
                y: 22
                width: waveform_column.width
                height: Math.max(waveform_column.height - 22, 0)
                color: "#0a0a0a"

                Item {
                    objectName: "waveform_clip"
                    x: 0
                    y: 0
                    width: waveform_area.width
                    height: waveform_area.height
                    clip: true

                    LiveImage {
                        objectName: "waveform_image"
                        x: 0
                        y: 0
                        width: waveform_area.width
                        height: waveform_area.height
                        image: root.waveform_image === undefined ? null : root.waveform_image
                    }

                    // Left: drag to pan, a click clears the selection; right: a cue where pressed.
                    MouseArea {
                        objectName: "waveform_touch_area"
                        x: 0
                        y: 0
                        width: waveform_area.width
                        height: waveform_area.height
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onPressed: mouse => {
                            if (mouse.button === Qt.RightButton)
                                root.add_cue_at(view.x_to_time(mouse.x));
                            else if (mouse.button === Qt.LeftButton)
                                view.begin_pan(mouse.x);
                        }
                        onPositionChanged: mouse => {
                            if (pressedButtons & Qt.LeftButton)
                                view.pan_to(mouse.x);
                        }
                        onClicked: mouse => {
                            if (mouse.button === Qt.LeftButton)
                                root.selected_cue_id = -1;
                        }
                        onWheel: wheel => {
                            view.wheel(wheel.x, wheel.angleDelta.x, wheel.angleDelta.y);
                            wheel.accepted = true;
                        }
                    }

                    // The cues, each a line with its label, all drawn by one item (see CueMarkerLayer); the area
                    // over it finds the cue under the pointer, to select and drag. A drag rewrites its own
                    // row, which the layer draws again.
                    CueMarkerLayer {
                        id: marker_layer
                        objectName: "cue_markers"
                        x: 0
                            y: 0
                        width: waveform_area.width
                        height: waveform_area.height
                        style: "editor"
                        program_cues: root.cue_markers
                        px_per_sec: root.px_per_sec
                        scroll_x: root.scroll_x
                        tag_font_size: 11
                        selected_id: root.selected_cue_id
                        hovered_row: marker_touch.hovered_row
                    }

                    // Presses on a cue's box stay here, every button (a right press neither selects nor
                    // adds a cue below); the others reach the waveform's area below.
                    MouseArea {
                        id: marker_touch
                        objectName: "cue_marker_area"
                        // The cue under the pointer, -1 for none; the dragged one while a drag runs. The
                        // help area on top takes the hover, so the pointer it reports counts too.
                        readonly property int hovered_row: root.drag_cue_index >= 0 ? root.drag_cue_index
                            : waveform_help.containsMouse ? marker_layer.marker_at(waveform_help.pointer.x)
                            : containsMouse ? marker_layer.marker_at(mouseX) : -1

                        x: 0
                        y: 0
                        width: waveform_area.width
                        height: waveform_area.height
                            hoverEnabled: true
                            acceptedButtons: Qt.AllButtons
                        cursorShape: hovered_row >= 0 ? Qt.SizeHorCursor : Qt.ArrowCursor

                            onPressed: mouse => {
                            const row = marker_layer.marker_at(mouse.x);
                            if (row < 0) {
                                mouse.accepted = false;
                                return;
                            }
                                if (mouse.button !== Qt.LeftButton)
                                    return;
                            const item = root.cue_markers.get(row);
                            const line_x = root.cue_editor_time_to_x(item.time);
                            root.selected_cue_id = item.id;
                            root.drag_grab_offset = mouse.x - line_x;
                            root.drag_cue_index = row;
                            root.drag_cue_row = item;
                            root.drag_x = line_x;
                            }
                            onPositionChanged: mouse => {
                            if (!(pressedButtons & Qt.LeftButton) || root.drag_cue_index < 0)
                                    return;
                            // The row as it is now: the program may have rewritten it during the drag.
                            root.drag_cue_row = root.cue_markers.get(root.drag_cue_index);
                            root.drag_x = mouse.x - root.drag_grab_offset;
                            root.cue_editor_drag_cue_to(root.drag_cue_index, root.drag_cue_row, root.drag_x);
                            }
                            onReleased: mouse => {
                            if (mouse.button !== Qt.LeftButton || root.drag_cue_index < 0)
                                    return;
                            const item = root.cue_markers.get(root.drag_cue_index);
                            root.drag_cue_index = -1;
                            root.cue_drag_finished(item.id, item.time);
                        }
                    }

                    Loader {
                        objectName: "waveform_playhead_loader"
                        active: root.playhead_visible

                        sourceComponent: Rectangle {
                            objectName: "CueEditorPartE"
                            x: view.playhead_x(root.playhead_time, root.px_per_sec, root.scroll_x) // qmllint disable unqualified
                            y: 0
                            width: 2
                            height: waveform_area.height // qmllint disable unqualified
                            color: "#ffffff"
                        }
                    }

                    HelpArea {
                        id: waveform_help
                        objectName: "waveform_help_area"
                        x: 0
                        y: 0
                        width: waveform_area.width
                        height: waveform_area.height
                        help_text: "**Right-click** to add a cue here.\n\nScroll to zoom, drag to pan, drag a cue line to move it."
                        follow_pointer: true
                        onPopup_idChanged: root.name_help(waveform_help, "CueEditorHelpPopupB")
                    }
                }
            }
        }

        Item {
            objectName: "table_container"
            Box.min_height: 240
            Box.preferred_height: 240
            Box.max_height: 240
            Box.stretch: 1

            Item {
                objectName: "table_clip"
                x: 0
                y: 0
                width: parent.width
                height: 240
                clip: true

                CueTableView {
                    id: table
                    objectName: "CueTableView"
                    x: 0
                    y: 0
                    width: root.view_width
                    height: 240
                    rows: root.cue_table_rows
                    selectable: true

                    onLabel_edited: (track, id, text, key) => root.rename_cue(track, id, text, key)
                    onTime_edited: (track, id, text, key) => root.set_cue_time_text(track, id, text, key)
                    onBeat_edited: (track, id, text, key) => root.set_cue_beat(track, id, text, key)
                    onBeat_sync_toggled: (track, id, state, key) => root.set_cue_beat_sync(track, id, state, key)
                    onDelete_clicked: (track, id, key) => root.delete_cue(track, id, key)
                    onScript_clicked: (track, id, label) => root.edit_cue_script(track, id, label)
                    onCue_selected: id => root.center_on_cue(id)
                }
            }
        }
    }
}
