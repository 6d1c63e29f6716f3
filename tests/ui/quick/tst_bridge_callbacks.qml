// Callbacks raised from QML, on the bridge and on the window's deck panel actions, reach the program's
// handlers with their arguments; copies start at their defaults.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    name: "BridgeCallbacks"

    function init() {
        recorder.clear(); // qmllint disable unqualified
    }

    function test_raises_carry_their_arguments() {
        WindowGlobals.app_bridge.send_mediator_number(0, 3);
        WindowGlobals.deck_actions.deck_filter_changed(2, "Local");
        compare(recorder.calls, ["send_mediator_number", "deck_filter_changed"]); // qmllint disable unqualified
        compare(recorder.last("send_mediator_number"), [0, 3]);
        compare(recorder.last("deck_filter_changed"), [2, "Local"]);
    }

    function test_properties_and_view_records_read_in_qml() {
        compare(WindowGlobals.app_bridge.visible_decks, 4);
        compare(WindowGlobals.app_bridge.waveform_cues, true);
        compare(WindowGlobals.app_bridge.decks[0].time_text, "00:00:00:00");
        WindowGlobals.app_bridge.decks[1].report_view_size(120, 640);
        const size = WindowGlobals.app_bridge.decks[1].view_size;
        compare(size.height, 120);
        compare(size.width, 640);
        compare(WindowGlobals.ui_scale.scale, 1);
        compare(WindowGlobals.metrics.metric_a, 8);
        verify(WindowGlobals.style_palette.dark);
    }
}
