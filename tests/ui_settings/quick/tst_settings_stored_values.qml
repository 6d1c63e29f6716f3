// What the pages show of the stored settings: after Apply each field shows what was stored (a value out
// of range or not a number shows its fallback), and every selector shows its stored value also when its
// list does not hold it (loopback is no interface with a broadcast address; no sound card lists no
// "default"; no MIDI port stored).
import QtQuick
import QtTest
import Quillmarsh.Settings
import Quillmarsh.Ui
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "SettingsStoredValues"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        SettingsWindow {
            visible: true
            // The lists as the opener writes them on a machine with one network card, no sound card
            // and one MIDI port each way.
            interface_labels: ["192.168.1.20 (eth0)"]
            interface_addresses: ["192.168.1.20"]
            audio_devices: []
            sample_rates: []
            buffer_sizes: ["128", "256"]
            midi_devices: ["Pads:0"]
            midi_output_devices: ["Synth:0"]
        }
    }

    function init() {
        fixture.set_locale("en_US"); // qmllint disable unqualified
        fixture.reset_form();
        fixture.store_on_apply(true);
        recorder.clear(); // qmllint disable unqualified
    }

    function cleanup() {
        fixture.store_on_apply(false); // qmllint disable unqualified
    }

    function make() {
        const win = createTemporaryObject(window_component, test_case, { width: 700, height: 600 });
        verify(win);
        waitForRendering(win.contentItem);
        return win;
    }

    function type_into(edit, text) {
        edit.forceActiveFocus();
        edit.selectAll();
        keyClick(Qt.Key_Delete);
        for (const c of text)
            keyClick(c);
    }

    // tab, line edit, what is typed, what Apply stores and the field then shows, the settings.json key
    // and its stored value.
    function test_apply_shows_the_stored_value_data() {
        return [
            { tag: "OSC Listen Port past 65535", tab: 3, edit: "osc_receiver_port_field", typed: "70000",
              shown: "8000", key: "osc_receiver_port", stored: 8000 },
            { tag: "BRV Listen Port past 65535", tab: 0, edit: "port_field", typed: "99999",
              shown: "3650", key: "port", stored: 3650 },
            { tag: "web port past 65535", tab: 7, edit: "webserver_port_edit", typed: "65536",
              shown: "8080", key: "webserver_port", stored: 8080 },
            { tag: "NDI window of 0 seconds", tab: 4, edit: "ndi_window_seconds_field", typed: "0",
              shown: "4", key: "ndi_window_seconds", stored: 4 },
            { tag: "a leading zero", tab: 3, edit: "osc_sender_port_field", typed: "09001",
              shown: "9001", key: "osc_sender_port", stored: 9001 },
            { tag: "timecode offset typed as 2.", tab: 0, edit: "offset_field", typed: "2.",
              shown: "2", key: "global_timecode_offset", stored: 2 },
        ];
    }

    function test_apply_shows_the_stored_value(data) {
        const win = make();
        fixture.fill_default_form([]); // qmllint disable unqualified
        win.current_tab = data.tab;
        const edit = T.find(win.tabs.current_page, data.edit);
        verify(edit, data.edit);
        type_into(edit, data.typed);
        compare(edit.text, data.typed, "as typed before Apply");
        mouseClick(T.find(win.contentItem, "apply_button"));
        compare(recorder.count("apply_settings"), 1); // qmllint disable unqualified
        compare(fixture.collected_settings()[data.key], data.stored, "stored"); // qmllint disable unqualified
        compare(edit.text, data.shown, "shown after Apply");
        verify(!SettingsWindowGlobals.settings_form.pending_changes);
        // The page built again shows the same.
        win.current_tab = data.tab === 0 ? 1 : 0;
        win.current_tab = data.tab;
        compare(T.find(win.tabs.current_page, data.edit).text, data.shown, "on a new page");
    }

    // A field Apply stores as typed keeps what the user typed, and typing goes on from it.
    function test_a_value_in_range_stays_as_typed() {
        const win = make();
        fixture.fill_default_form([]); // qmllint disable unqualified
        win.current_tab = 3;
        const edit = T.find(win.tabs.current_page, "osc_receiver_port_field");
        type_into(edit, "9100");
        mouseClick(T.find(win.contentItem, "apply_button"));
        compare(edit.text, "9100");
        compare(fixture.collected_settings().osc_receiver_port, 9100); // qmllint disable unqualified
        keyClick(Qt.Key_1);
        compare(edit.text, "91001");
        verify(SettingsWindowGlobals.settings_form.pending_changes);
    }

    // tab, selector, what it shows with the fresh settings.
    function test_selectors_show_the_stored_value_data() {
        return [
            { tag: "BRV Listen IP", tab: 0, selector: "ip_selector", shown: "127.0.0.1" },
            { tag: "OSC Listen Address", tab: 3, selector: "osc_receiver_ip_selector", shown: "127.0.0.1" },
            { tag: "Art-Net bind", tab: 6, selector: "artnet_bind_address_selector", shown: "127.0.0.1" },
            { tag: "Art-Net listen", tab: 6, selector: "artnet_listen_address_selector", shown: "127.0.0.1" },
            { tag: "sACN listen", tab: 6, selector: "sacn_listen_address_selector", shown: "127.0.0.1" },
            { tag: "TCNet bind", tab: 5, selector: "tcnet_bind_address_selector", shown: "127.0.0.1" },
            { tag: "audio device", tab: 1, selector: "device_selector", shown: "default" },
            { tag: "sample rate", tab: 1, selector: "sample_rate_selector", shown: "44100" },
            { tag: "buffer size", tab: 1, selector: "buffer_size_selector", shown: "512" },
            { tag: "MIDI output", tab: 2, selector: "output_selector", shown: "None" },
            { tag: "MIDI input", tab: 2, selector: "input_selector", shown: "None" },
        ];
    }

    function test_selectors_show_the_stored_value(data) {
        const win = make();
        fixture.fill_default_form(["192.168.1.20"]); // qmllint disable unqualified
        win.current_tab = data.tab;
        const selector = T.find(win.tabs.current_page, data.selector);
        verify(selector, data.selector);
        compare(selector.current_index, -1, "not listed");
        compare(T.find(selector, "value_text").text, data.shown);
        // Apply keeps it.
        mouseClick(T.find(win.contentItem, "apply_button"));
        compare(T.find(selector, "value_text").text, data.shown, "after Apply");
    }

    // A stored value that is listed shows its row; a pick shows the row picked; after Apply the row stays.
    function test_a_listed_value_shows_its_row() {
        const win = make();
        verify(fixture.fill_form_from_settings({ osc_receiver_ip: "192.168.1.20" }, // qmllint disable unqualified
                                               ["192.168.1.20"]));
        win.current_tab = 3;
        const selector = T.find(win.tabs.current_page, "osc_receiver_ip_selector");
        compare(selector.current_index, 0);
        compare(T.find(selector, "value_text").text, "192.168.1.20 (eth0)");
        mouseClick(T.find(win.contentItem, "apply_button"));
        compare(selector.current_index, 0, "after Apply");
        compare(T.find(selector, "value_text").text, "192.168.1.20 (eth0)");

        win.current_tab = 2;
        const output = T.find(win.tabs.current_page, "output_selector");
        output.pick(0);
        compare(T.find(output, "value_text").text, "Synth:0");
        mouseClick(T.find(win.contentItem, "apply_button"));
        compare(fixture.collected_settings().midi_settings.midi_output_device, "Synth:0"); // qmllint disable unqualified
        compare(T.find(output, "value_text").text, "Synth:0", "after Apply");
    }
}
