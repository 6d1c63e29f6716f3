// SettingToggle and ValueSlider: looks, sizes, clicks and the one rule of every slider change.
import QtQuick
import QtTest
import Quillmarsh.Settings
import Quillmarsh.Ui
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "SettingWidgets"
    width: 600
    height: 400
    visible: true
    when: windowShown

    Component {
        id: toggle_component
        SettingToggle {}
    }

    // A toggle as a page hosts it: bound to a form flag, its click replaced by the page's edit.
    Component {
        id: hosted_component
        BoxRow {
            property alias toggle: hosted
            property int clicks: 0
            width: 300
            height: 10
            Text {
                text: "Enable LTC"
                Box.stretch: 1
            }
            SettingToggle {
                id: hosted
                is_on: T.field(SettingsWindowGlobals.settings_form, "ltc_enabled")
                Box.stretch: 1
                clicked: function () {
                    parent.clicks += 1;
                    SettingsWindowGlobals.settings_form.set_field("ltc_enabled", !T.field(SettingsWindowGlobals.settings_form, "ltc_enabled"));
                }
            }
        }
    }

    Component {
        id: slider_component
        ValueSlider {
            x: 100
            width: 216
            height: 24
        }
    }

    SignalSpy {
        id: changed_spy
        signalName: "changed"
    }

    SignalSpy {
        id: released_spy
        signalName: "released"
    }

    function init() {
        fixture.reset_form(); // qmllint disable unqualified
    }

    function label_of(toggle) {
        for (let i = 0; i < toggle.children.length; ++i) {
            if (toggle.children[i].objectName === "label")
                return toggle.children[i];
        }
        return null;
    }

    function test_toggle_looks() {
        const rows = [
            [true, "Enabled", "#3d2f10", "#f5be41"],
            [false, "Disabled", "#320000", "#c80000"],
        ];
        for (const [on, text, fill, border] of rows) {
            const toggle = createTemporaryObject(toggle_component, test_case, { is_on: on, width: 60, height: 25 });
            compare(toggle.label, text);
            compare(String(toggle.color), fill, text);
            compare(String(toggle.border.color), border, text);
            compare(toggle.border.width, 2);
            const label = label_of(toggle);
            compare(label.text, text);
            compare(String(label.color), "#c8c8c8");
            compare(label.font.pixelSize, 13);
            compare(label.Accessible.name, text);
            // The text is centred at its own size.
            fuzzyCompare(label.x, (60 - label.width) / 2, 0.01);
            fuzzyCompare(label.y, (25 - label.height) / 2, 0.01);
            // Reported size: the text's width, at most 60; at least 25 high.
            compare(toggle.Box.min_width, Math.ceil(label.implicitWidth));
            compare(toggle.Box.preferred_width, Math.ceil(label.implicitWidth));
            compare(toggle.Box.max_width, 60);
            compare(toggle.Box.min_height, Math.max(25, Math.ceil(label.implicitHeight)));
        }
    }

    function test_toggle_flips_itself_without_a_host_handler() {
        const toggle = createTemporaryObject(toggle_component, test_case, { width: 60, height: 30 });
        // Border, corner and text all count.
        for (const [x, y, on] of [[1, 1, true], [59, 29, false], [30, 15, true]]) {
            mouseClick(toggle, x, y);
            compare(toggle.is_on, on, x + "," + y);
        }
    }

    function test_hosted_toggle_edits_the_form() {
        const host = createTemporaryObject(hosted_component, test_case);
        waitForRendering(host);
        const toggle = host.toggle;
        // Never wider than 60 and never lower than 25, whatever the layout offers.
        compare(toggle.width, 60);
        compare(toggle.height, 25);
        verify(!toggle.is_on);
        mouseClick(toggle, 1, 1);
        compare(host.clicks, 1);
        verify(T.field(SettingsWindowGlobals.settings_form, "ltc_enabled"), "the page's handler wrote the form");
        verify(toggle.is_on, "the binding shows it");
        compare(toggle.label, "Enabled");
        mouseClick(toggle);
        verify(!T.field(SettingsWindowGlobals.settings_form, "ltc_enabled"));
        verify(!toggle.is_on);
        // A change made another way shows without a click.
        SettingsWindowGlobals.settings_form.set_field("ltc_enabled", true);
        verify(toggle.is_on);
        compare(host.clicks, 2);
    }

    function make_slider(props) {
        const slider = createTemporaryObject(slider_component, test_case, props);
        changed_spy.clear();
        changed_spy.target = slider;
        released_spy.clear();
        released_spy.target = slider;
        slider.forceActiveFocus();
        return slider;
    }

    function test_slider_keys() {
        const slider = make_slider({ minimum: 0, maximum: 100, value: 50 });
        // key, value after, raised value (null: nothing raised)
        const steps = [
            [Qt.Key_Right, 51, 51],
            [Qt.Key_Left, 50, 50],
            [Qt.Key_End, 100, 100],
            [Qt.Key_End, 100, null],
            [Qt.Key_Up, 100, 100],
            [Qt.Key_Home, 0, 0],
            [Qt.Key_Down, 0, 0],
            [Qt.Key_Home, 0, null],
        ];
        for (const [key, value, raised] of steps) {
            changed_spy.clear();
            keyClick(key);
            compare(slider.value, value, "key " + key);
            if (raised === null) {
                compare(changed_spy.count, 0, "key " + key + " raises nothing");
            } else {
                compare(changed_spy.count, 1, "key " + key);
                compare(changed_spy.signalArguments[0][0], raised);
            }
        }
        // No keys while the step is not positive or the slider is disabled.
        slider.step = 0;
        keyClick(Qt.Key_End);
        compare(slider.value, 0);
        slider.step = 1;
        slider.enabled = false;
        keyClick(Qt.Key_End);
        compare(slider.value, 0);
        compare(changed_spy.count, 0);
    }

    function test_slider_requests() {
        const slider = make_slider({ minimum: -100, maximum: 100, value: 0 });
        slider.request(0.0000005);
        compare(changed_spy.count, 0, "a change under 0.000001 is none");
        compare(slider.value, 0);
        slider.request(0.000002);
        compare(changed_spy.count, 1);
        slider.request(250);
        compare(slider.value, 100);
        compare(changed_spy.signalArguments[1][0], 100);
        slider.request(NaN);
        compare(slider.value, 100);
        compare(changed_spy.count, 2);
    }

    function test_slider_drag_past_an_end() {
        const slider = make_slider({ minimum: 0, maximum: 100, value: 50 });
        // The track runs from 8 to 208 for 0 to 100.
        mousePress(slider, 108, 12);
        compare(changed_spy.count, 0, "pressing on the value changes nothing");
        mouseMove(slider, 158, 12);
        compare(slider.value, 75);
        mouseMove(slider, 300, 12);
        compare(slider.value, 100);
        const before = changed_spy.count;
        mouseMove(slider, 320, 12);
        compare(changed_spy.count, before + 1, "each further movement past the end raises again");
        compare(changed_spy.signalArguments[changed_spy.count - 1][0], 100);
        mouseMove(slider, -50, 12);
        compare(slider.value, 0);
        mouseRelease(slider, -50, 12);
        compare(released_spy.count, 1);
        compare(released_spy.signalArguments[0][0], 0);
        // A click on the track asks for the value there.
        mouseClick(slider, 58, 12);
        compare(slider.value, 25);
    }
}
