// The settings window at 700 x 600 on its Audio page with an 8-channel device, scrolled to the routing
// matrix and grabbed offscreen into test-output: every cell's colour is its mask bit's.
import QtQuick
import QtTest
import Quillmarsh.Settings
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "SettingsAudioScreenshot"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        SettingsWindow {
            visible: true
            width: 700
            height: 600
            audio_devices: ["Two (Alsa)", "Eight (Alsa)"]
            sample_rates: ["44100", "48000", "96000"]
            buffer_sizes: ["128", "256", "512", "1024", "2048"]
            audio_channel_count: 8
        }
    }

    function test_audio_page_screenshot() {
        fixture.reset_form(); // qmllint disable unqualified
        const masks = { ltc_channel_mask: 0x05, ltc_b_channel_mask: 0x82, metro_channel_mask: -16 };
        T.fill(SettingsWindowGlobals.settings_form, Object.assign({
            ltc_enabled: true, timecode_gain: 0.8, device_name: "Eight (Alsa)", device_name_index: 1,
            sample_rate: "48000", sample_rate_index: 1, buffer_size: "512", buffer_size_index: 2,
            metronome_enabled: false, metronome_gain: 0.4, metronome_offset_ms: -12.5 }, masks));
        const win = createTemporaryObject(window_component, test_case);
        verify(win);
        win.current_tab = 1;
        waitForRendering(win.contentItem);
        const page = win.tabs.current_page;
        const view = page.scroll_view;
        view.contentY = Math.max(0, view.contentHeight - view.height);
        waitForRendering(win.contentItem);
        wait(200);
        const root = win.contentItem;
        const frame = grabImage(root);
        compare([frame.width, frame.height], [700, 600]);

        const matrix = T.find(page, "routing_matrix");
        for (const [row, mask] of [["ltc_a_row", masks.ltc_channel_mask], ["ltc_b_row", masks.ltc_b_channel_mask],
                                   ["metro_row", masks.metro_channel_mask]]) {
            const cells = T.find(matrix, row).cells;
            compare(cells.count, 8, row);
            for (let i = 0; i < 8; ++i) {
                const cell = cells.itemAt(i);
                const at = cell.mapToItem(root, cell.width / 2, cell.height / 2);
                const expected = ((mask >> i) & 1) === 1 ? "#287828" : "#323232";
                compare(String(frame.pixel(Math.floor(at.x), Math.floor(at.y))), expected, row + " Ch " + (i + 1));
            }
        }
        compare(T.find(page, "offset_value").text, "-13 ms");
        frame.save(fixture.output_path("settings_audio_page.png"));
    }
}
