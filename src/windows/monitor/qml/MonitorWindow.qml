// MonitorWindow: every shown deck's waveform view under a zoom strip, frameless, for a projector or a
// second screen. Driven with the mouse (drag, double click, right-click menu); Escape leaves full screen.
// Its root signals reach the program's handlers; the program writes `fullscreen` and `static_waveforms`
// after it has switched the mode.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    id: window
    objectName: "MonitorWindow"

    property bool fullscreen: false
    property bool static_waveforms: false
    // "Floating" in the menu: the window stays above the others.
    readonly property bool floating: content.floating
    readonly property alias content: content

    signal close_monitor()
    signal move_window(real dx, real dy)
    signal zoom(real step)
    signal toggle_maximized()
    signal toggle_fullscreen()
    signal toggle_static_waveforms()

    // min(width / 1280, height / 720), kept within 0.6..2.5.
    function monitor_ui_scale() {
        return Math.min(Math.max(Math.min(window.width / 1280, window.height / 720), 0.6), 2.5);
    }

    function write_scale(with_height) {
        WindowGlobals.ui_scale.scale = window.monitor_ui_scale();
        if (with_height)
            WindowGlobals.ui_scale.height = window.height;
    }

    // A length of the content plus the padding on both sides, in whole pixels; no most size is Qt's
    // largest window size.
    function padded_limit(length) {
        return isFinite(length) ? Math.ceil(length + 2 * WindowGlobals.metrics.metric_a) : 16777215;
    }

    function escape_pressed() {
        if (window.fullscreen)
            window.toggle_fullscreen();
    }

    title: "Monitor"
    width: 1280
    height: 720
    // The content's layout limits and the padding on each side.
    minimumWidth: padded_limit(content.minimum_width)
    minimumHeight: padded_limit(content.minimum_height)
    maximumWidth: padded_limit(content.maximum_width)
    maximumHeight: padded_limit(content.maximum_height)
    flags: Qt.Window | Qt.FramelessWindowHint | (content.floating ? Qt.WindowStaysOnTopHint : 0)

    onWidthChanged: write_scale(false)
    onHeightChanged: write_scale(true)
    Component.onCompleted: {
        WindowGlobals.style_palette.dark = true;
        write_scale(true);
    }

    // The one cell of the padded grid.
    Item {
        id: cell
        objectName: "cell"
        x: WindowGlobals.metrics.metric_a
        y: WindowGlobals.metrics.metric_a
        width: Math.max(window.width - 2 * WindowGlobals.metrics.metric_a, 0)
        height: Math.max(window.height - 2 * WindowGlobals.metrics.metric_a, 0)

        FocusScope {
            objectName: "shortcut_scope"
            x: cell.width / 2
            y: cell.height / 2
            width: 0
            height: 0
            enabled: true

            Shortcut {
                id: escape_shortcut
                objectName: "escape_shortcut"
                sequences: ["Escape"]
                context: Qt.WindowShortcut
                enabled: true
                onActivated: window.escape_pressed()
            }
        }

        MonitorContent {
            id: content
            x: 0
            y: 0
            width: cell.width
            height: cell.height
            fullscreen: window.fullscreen
            static_waveforms: window.static_waveforms
            onClose_monitor: window.close_monitor()
            onMove_window: (dx, dy) => window.move_window(dx, dy)
            onZoom: step => window.zoom(step)
            onToggle_maximized: window.toggle_maximized()
            onToggle_fullscreen: window.toggle_fullscreen()
            onToggle_static_waveforms: window.toggle_static_waveforms()
        }
    }
}
