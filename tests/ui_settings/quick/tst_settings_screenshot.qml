// The settings window at 700 x 600 on its Main page, grabbed offscreen into test-output: size, the tab
// and Apply colours, and the texts the items show.
import QtQuick
import QtTest
import Quillmarsh.Settings
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "SettingsScreenshot"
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
            app_version: "3.1.4"
            interface_labels: ["127.0.0.1", "192.168.1.20 (eth0)"]
            interface_addresses: ["127.0.0.1", "192.168.1.20"]
        }
    }

    function pixel_at(frame, item, root, dx, dy) {
        const at = item.mapToItem(root, dx, dy);
        return String(frame.pixel(Math.floor(at.x), Math.floor(at.y)));
    }

    function test_main_page_screenshot() {
        fixture.set_locale("en_US"); // qmllint disable unqualified
        fixture.reset_form();
        T.fill(SettingsWindowGlobals.settings_form, { port: "3650", ip_index: 1, ip: "192.168.1.20", multicast_mode: 1,
                                encryption_key: "secret", global_timecode_offset: -1.5, fps: 2 });
        const win = createTemporaryObject(window_component, test_case);
        verify(win);
        waitForRendering(win.contentItem);
        // The buttons' colour changes settle in 50 ms.
        wait(200);
        const root = win.contentItem;
        const frame = grabImage(root);
        compare([frame.width, frame.height], [700, 600]);

        // Inside each button, clear of its border and label: the face colour.
        compare(pixel_at(frame, T.find(root, "tab_0"), root, 6, 6), "#3c3c3c", "Main shown");
        for (const index of [1, 2, 3, 6, 4, 5, 7, 8])
            compare(pixel_at(frame, T.find(root, "tab_" + index), root, 6, 6), "#282828", "tab " + index);
        compare(pixel_at(frame, T.find(root, "apply_button"), root, 6, 6), "#500000", "Apply steady");

        const page = win.tabs.current_page;
        const texts = ["ip_label", "port_label", "multicast_label", "key_label", "offset_label", "fps_label"]
            .map(name => T.find(page, name).text);
        compare(texts, ["BRV Listen IP", "BRV Listen Port", "Multicast", "Encryption Key",
                        "Global Timecode Offset (secs)", "Frame Rate"]);
        compare(T.find(page, "ip_selector").current_text, "192.168.1.20 (eth0)");
        compare(T.find(page, "port_field").text, "3650");
        compare(T.find(page, "offset_field").text, "-1.5");
        compare(T.find(page, "fps_selector").current_text, "29.97fps");
        compare(T.find(page, "multicast_choice").current_value, 1);
        compare(T.find(page, "update_button").text, "Check For Update");
        compare(T.find(page, "version_line").text, "Version 3.1.4");
        frame.save(fixture.output_path("settings_main_page.png"));
    }
}
