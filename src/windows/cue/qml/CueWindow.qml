// CueWindow: the live deck's next cue in large type with its countdown, for the booth or a stage screen.
// Frameless and on top; a left press anywhere moves it, a right click hides it. A fired cue shows its label
// in white, fading out, and the window stays blank until the next cue information changes.
import QtQuick
import Quillmarsh.CueWindow
import Quillmarsh.Ui

AppWindow {
    id: window
    objectName: "CueWindow"

    // What the program writes into this window's bridge copy.
    readonly property string next_cue_label: WindowGlobals.app_bridge.cue_window_text
    readonly property int next_cue_count: WindowGlobals.app_bridge.cue_window_value
    readonly property bool next_cue_in_beats: WindowGlobals.app_bridge.cue_window_in_beats
    readonly property string fired_cue_label: WindowGlobals.app_bridge.cue_window_event_text
    readonly property int fired_count: WindowGlobals.app_bridge.cue_window_event_count

    readonly property bool flash_active: reactions.flash_active
    readonly property bool blanked: reactions.blanked
    readonly property bool flash_timer_running: reactions.flash_timer_running
    // 1 fired, 2 blanked, 3 imminent (fewer than two units left), 0 normal.
    readonly property int display_state: reactions.display_state

    // Animation clock in milliseconds: steps on frames while the pulse or the fade shows. Tests hold it and
    // assign it.
    property real clock_ms: 0
    property bool clock_held: false
    // The clock when the last fire's reaction started the fired label.
    property real flash_start_ms: 0

    // Red to almost white and back every 150 ms.
    readonly property int pulse_level: Math.min(255, Math.floor(Math.abs(Math.sin(clock_ms * 2 * Math.PI / 300)) * 255))
    readonly property color pulse_colour: Qt.rgba(250 / 255, pulse_level / 255, pulse_level / 255, 1)
    readonly property color normal_colour: "#ff3264"
    readonly property real short_side: Math.min(card.width, card.height)

    readonly property string countdown_text: (next_cue_count + 1) + (next_cue_in_beats ? " Beats" : " Secs")
    // The fired label holds for 200 ms, then fades out linearly over 1,500 ms.
    readonly property real label_opacity: {
        switch (display_state) {
        case 1:
            return Math.max(0, Math.min(1, 1 - (clock_ms - flash_start_ms - 200) / 1500));
        case 2:
            return 0;
        default:
            return 1;
        }
    }
    readonly property color label_colour: display_state === 1 ? "#ffffff" : display_state === 3 ? pulse_colour : normal_colour
    readonly property color countdown_colour: display_state === 3 ? pulse_colour : normal_colour
    readonly property real countdown_opacity: display_state === 1 || display_state === 2 ? 0 : 1

    signal start_window_drag()
    signal hide_window()

    title: "Cue Window"
    width: 400
    height: 400
    minimumWidth: 120
    minimumHeight: 80
    color: "#000000"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint

    CueReactions {
        id: reactions
        fired_count: window.fired_count
        next_cue_label: window.next_cue_label
        next_cue_count: window.next_cue_count
        flash_held: window.clock_held
        onFlash_started: window.flash_start_ms = window.clock_ms
    }

    FrameAnimation {
        running: !window.clock_held && window.visible && (window.display_state === 1 || window.display_state === 3)
        onTriggered: window.clock_ms += frameTime * 1000
    }

    Rectangle {
        id: card
        objectName: "card"
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: "#c8c8c8"
        radius: 0
        clip: true

        Item {
            objectName: "card_parts"
            anchors.fill: parent

            Item {
                id: label_part
                objectName: "label_part"
                x: 0
                y: 0
                width: card.width
                height: card.height * 2 / 3
                clip: true

                Text {
                    objectName: "label_text"
                    x: 0.04 * window.short_side
                    y: 0
                    width: label_part.width - 0.08 * window.short_side
                    height: label_part.height
                    text: window.display_state === 1 ? window.fired_cue_label : window.next_cue_label
                    font.family: "Arial"
                    font.pixelSize: 0.175 * window.short_side
                    color: window.label_colour
                    opacity: window.label_opacity
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Item {
                id: countdown_part
                objectName: "countdown_part"
                x: 0
                y: card.height * 2 / 3
                width: card.width
                height: card.height / 3
                clip: true

                Text {
                    objectName: "countdown_text"
                    x: 0.04 * window.short_side
                    y: 0
                    width: countdown_part.width - 0.08 * window.short_side
                    height: countdown_part.height
                    text: window.countdown_text
                    font.family: "Arial"
                    font.pixelSize: 0.25 * window.short_side
                    color: window.countdown_colour
                    opacity: window.countdown_opacity
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        // Takes every press: a left press starts the window's move, a right release hides it.
        MouseArea {
            objectName: "touch_area"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: mouse => {
                if (mouse.button === Qt.LeftButton)
                    window.start_window_drag();
            }
            onReleased: mouse => {
                if (mouse.button === Qt.RightButton)
                    window.hide_window();
            }
        }
    }
}
