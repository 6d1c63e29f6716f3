// DeckWindow: one viewer deck popped out into a frameless window of its own: the compact deck panel at
// 500 px and wider, the track readout below that.
import QtQuick
import Quillmarsh.Deck
import Quillmarsh.DeckWindow
import Quillmarsh.Panel
import Quillmarsh.Ui

AppWindow {
    id: window
    objectName: "DeckWindow"

    // The window's own actions: move, hide and resize (`resize_to`, `resize_requested`).
    required property DeckWindowBackend backend
    property int deck_index: 0
    property bool show_system_resize_handles: false
    property bool show_manual_resize_handles: false
    // The width test reads the window's own width, so exactly one view exists at a time.
    readonly property bool wide: width >= 500
    readonly property Item view: (wide ? deck_view.item : readout_view.item) as Item
    // The visible view's preferred size; the window opens at this plus its 8 px margins.
    readonly property real preferred_view_width: view ? window.preferred_size(view).width : 0
    readonly property real preferred_view_height: view ? window.preferred_size(view).height : 0

    // What a view's own layout prefers: the readout reports it as its implicit size, the panel through
    // the box row that lays it out.
    function preferred_size(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i];
            if (child.objectName === "panel_columns")
                return Qt.size(child.implicitWidth, Math.max(child.implicitHeight, 120 * WindowGlobals.ui_scale.scale));
        }
        return Qt.size(item.implicitWidth, item.implicitHeight);
    }

    title: "Deck " + (deck_index + 1)
    color: "#141414"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    minimumWidth: 300
    minimumHeight: 150
    // Made wide, so the deck panel is the view whose preferred size the first pop-out opens at.
    width: 800
    height: 160

    DeckRowValues {
        id: rows
        deck_number: window.deck_index + 1
    }

    Item {
        id: content_box
        objectName: "content_box"
        x: 8
        y: 8
        width: Math.max(0, window.width - 16)
        height: Math.max(0, window.height - 16)

        // Under the view: presses no element of the view takes fall through to it. A left press moves
        // the window; a right release hides it. The 8 px margin belongs to no area.
        MouseArea {
            objectName: "deck_window_background"
            x: 0
            y: 0
            width: content_box.width
            height: content_box.height
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: mouse => {
                if (mouse.button === Qt.LeftButton)
                    window.backend.start_drag();
            }
            onReleased: mouse => {
                if (mouse.button === Qt.RightButton)
                    window.backend.hide_window();
            }
        }

        Loader {
            id: deck_view
            objectName: "DeckWindowDeckView"
            x: 0
            y: 0
            width: content_box.width
            height: content_box.height
            active: window.wide
            sourceComponent: DeckPanelCompact {
                objectName: "deck_panel"
                deck_number: window.deck_index + 1 // qmllint disable unqualified
                live_deck: WindowGlobals.app_bridge.live_deck
                title: rows.title // qmllint disable unqualified
                artist: rows.artist // qmllint disable unqualified
                time_text: rows.time_text // qmllint disable unqualified
                setlist_offset: rows.setlist_offset // qmllint disable unqualified
                bpm: rows.bpm // qmllint disable unqualified
                level: rows.level // qmllint disable unqualified
                progress: rows.progress // qmllint disable unqualified
                beat: rows.beat // qmllint disable unqualified
                window_image: rows.window_image // qmllint disable unqualified
                waveform_image: rows.waveform_image // qmllint disable unqualified
                cues: rows.cues // qmllint disable unqualified
                source_addresses: WindowGlobals.app_bridge.source_addresses
                source_address_index: rows.source_address_index // qmllint disable unqualified
                source_deck_index: rows.source_deck_index // qmllint disable unqualified
            }
        }

        Loader {
            id: readout_view
            objectName: "DeckWindowPartA"
            x: 0
            y: 0
            width: content_box.width
            height: content_box.height
            active: !window.wide
            sourceComponent: TrackReadout {
                objectName: "track_readout"
                deck_number: window.deck_index + 1 // qmllint disable unqualified
                title: rows.title // qmllint disable unqualified
                artist: rows.artist // qmllint disable unqualified
                time_text: rows.time_text // qmllint disable unqualified
                bpm: rows.bpm // qmllint disable unqualified
                beat: rows.beat // qmllint disable unqualified
                progress: rows.progress // qmllint disable unqualified
                overview_image: rows.window_image // qmllint disable unqualified
            }
        }
    }

    // System resize handles: a press starts the window manager's resize from that edge (codes 0-7:
    // west, east, north, south, then the corners north-west, north-east, south-west, south-east).
    Loader {
        objectName: "DeckWindowPartB"
        x: 0
        y: 0
        width: window.width
        height: window.height
        active: window.show_system_resize_handles
        sourceComponent: Rectangle {
            color: "transparent"

            Repeater {
                model: [
                    { x: 0, y: 14, w: 6, h: -28, cursor: Qt.SizeHorCursor },
                    { x: -6, y: 14, w: 6, h: -28, cursor: Qt.SizeHorCursor },
                    { x: 14, y: 0, w: -28, h: 6, cursor: Qt.SizeVerCursor },
                    { x: 14, y: -6, w: -28, h: 6, cursor: Qt.SizeVerCursor },
                    { x: 0, y: 0, w: 14, h: 14, cursor: Qt.SizeFDiagCursor },
                    { x: -14, y: 0, w: 14, h: 14, cursor: Qt.SizeBDiagCursor },
                    { x: 0, y: -14, w: 14, h: 14, cursor: Qt.SizeBDiagCursor },
                    { x: -14, y: -14, w: 14, h: 14, cursor: Qt.SizeFDiagCursor }
                ]
                // A negative position counts from the far edge, a negative size is the window's less that.
                delegate: MouseArea {
                    required property int index
                    required property var modelData
                    objectName: "system_resize_handle_" + index
                    x: modelData.x < 0 ? window.width + modelData.x : modelData.x
                    y: modelData.y < 0 ? window.height + modelData.y : modelData.y
                    width: modelData.w < 0 ? window.width + modelData.w : modelData.w
                    height: modelData.h < 0 ? window.height + modelData.h : modelData.h
                    cursorShape: modelData.cursor
                    acceptedButtons: Qt.LeftButton
                    onPressed: window.backend.resize_requested(index) // qmllint disable unqualified
                }
            }
        }
    }

    // Manual resize handles: while one is pressed, each move asks for the size the pointer's travel gives.
    Loader {
        objectName: "DeckWindowPartC"
        x: 0
        y: 0
        width: window.width
        height: window.height
        active: window.show_manual_resize_handles
        sourceComponent: Rectangle {
            color: "transparent"

            Repeater {
                model: [
                    { name: "right", x: -6, y: 0, w: 6, h: -14, cursor: Qt.SizeHorCursor, dx: 1, dy: 0 },
                    { name: "bottom", x: 0, y: -6, w: -14, h: 6, cursor: Qt.SizeVerCursor, dx: 0, dy: 1 },
                    { name: "corner", x: -14, y: -14, w: 14, h: 14, cursor: Qt.SizeFDiagCursor, dx: 1, dy: 1 }
                ]
                delegate: MouseArea {
                    required property var modelData
                    property point pressed_at: Qt.point(0, 0)
                    objectName: "manual_resize_handle_" + modelData.name
                    x: modelData.x < 0 ? window.width + modelData.x : modelData.x
                    y: modelData.y < 0 ? window.height + modelData.y : modelData.y
                    width: modelData.w < 0 ? window.width + modelData.w : modelData.w
                    height: modelData.h < 0 ? window.height + modelData.h : modelData.h
                    cursorShape: modelData.cursor
                    acceptedButtons: Qt.LeftButton
                    onPressed: mouse => pressed_at = Qt.point(mouse.x, mouse.y)
                    onPositionChanged: mouse => {
                        if (!pressed)
                            return;
                        window.backend.resize_to(window.width + modelData.dx * (mouse.x - pressed_at.x),
                                                 window.height + modelData.dy * (mouse.y - pressed_at.y));
                    }
                }
            }
        }
    }
}
