// Callbacks raised from QML reach the program's handlers with their arguments; copies start at their defaults.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    name: "BridgeCallbacks"

    function init() {
        recorder.clear();
    }

    function test_raises_carry_their_arguments() {
        app_bridge.send_mediator_number(0, 3);
        app_bridge.deck_filter_changed(2, "Local");
        app_bridge.setlist_entry_time_edited("01", "02", "03", 4, "05");
        app_bridge.export_setlist();
        compare(recorder.calls, ["send_mediator_number", "deck_filter_changed", "setlist_entry_time_edited", "export_setlist"]);
        compare(recorder.last("send_mediator_number"), [0, 3]);
        compare(recorder.last("deck_filter_changed"), [2, "Local"]);
        compare(recorder.last("setlist_entry_time_edited"), ["01", "02", "03", 4, "05"]);
        compare(recorder.last("export_setlist"), []);
    }

    function test_properties_and_view_records_read_in_qml() {
        compare(app_bridge.visible_decks, 4);
        compare(app_bridge.waveform_cues, true);
        compare(app_bridge.decks[0].time_text, "00:00:00:00");
        app_bridge.decks[1].report_view_size(120, 640);
        const size = app_bridge.decks[1].view_size;
        compare(size.height, 120);
        compare(size.width, 640);
        compare(ui_scale.scale, 1);
        compare(metrics.metric_a, 8);
        verify(style_palette.dark);
    }
}
