// TimecodeReadout: digit size from nominal_size once tracking starts, right press only, text unchanged.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    name: "TimecodeReadout"
    width: 400
    height: 200
    visible: true
    when: windowShown

    Component {
        id: readout_component
        TimecodeReadout {
            width: 300
            height: 100
        }
    }

    // What shrinking to fit gives for one text: the face at the digit size, fitted to the width.
    Component {
        id: fitted_component
        Text {
            font.family: "7-Segment"
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
        }
    }

    SignalSpy {
        id: right_spy
        signalName: "right_pressed"
    }

    function make() {
        const readout = createTemporaryObject(readout_component, this);
        right_spy.clear();
        right_spy.target = readout;
        return readout;
    }

    function test_defaults_before_and_after_tracking_starts() {
        const readout = make();
        compare(readout.text, "00:00:00:00");
        compare(readout.color, Qt.color("#c8c8c8"));
        compare(readout.digit_size, 150, "before tracking the digit size is its default");
        readout.start_tracking();
        compare(readout.digit_size, 132);
        compare(findChild(readout, "readout_text").font.family, "7-Segment");
    }

    function test_digit_size_data() {
        return [
            { tag: "200 is capped", nominal: 200, expected: 150 },
            { tag: "170", nominal: 170, expected: 149.6 },
            { tag: "20", nominal: 20, expected: 17.6 },
            { tag: "0", nominal: 0, expected: 0 },
        ];
    }

    function test_digit_size(data) {
        const readout = make();
        readout.start_tracking();
        readout.nominal_size = data.nominal;
        fuzzyCompare(readout.digit_size, data.expected, 1e-9);
    }

    function test_digit_size_is_assigned_not_bound() {
        const readout = make();
        readout.nominal_size = 100;
        compare(readout.digit_size, 150, "no tracking yet, no assignment");
        readout.start_tracking();
        compare(readout.digit_size, 88);
        readout.digit_size = 40;
        readout.nominal_size = 100;
        compare(readout.digit_size, 40, "an equal nominal size assigns nothing");
    }

    function test_only_a_right_press_raises_right_pressed() {
        const readout = make();
        mousePress(readout, 10, 10, Qt.RightButton);
        compare(right_spy.count, 1, "raised on the press");
        mouseRelease(readout, 10, 10, Qt.RightButton);
        compare(right_spy.count, 1, "the release raises nothing");
        mouseClick(readout, 10, 10, Qt.LeftButton);
        mouseClick(readout, 10, 10, Qt.MiddleButton);
        compare(right_spy.count, 1);
    }

    // The digits shrink exactly as far as each text needs to fit the box's width, however the running
    // time changes under an unchanged box, and grow back when the box does.
    function test_digits_fit_the_width_data() {
        return [
            { tag: "wide box", width: 1200, nominal: 170, texts: ["00:00:00:00", "12:34:56:29", "--:--:--:--"] },
            { tag: "narrow box", width: 300, nominal: 170, texts: ["00:00:00:00", "01:23:45:12", "99:59:59:29", "--:--:--:--"] },
            { tag: "small digits", width: 260, nominal: 20, texts: ["00:00:00:00", "23:59:59:29"] },
            { tag: "below the smallest digits", width: 40, nominal: 170, texts: ["00:00:00:00", "10:00:00:01"] },
            { tag: "other lengths", width: 300, nominal: 170, texts: ["0:00", "100:00:00:00", "", "12:34:56:29"] },
        ];
    }

    function test_digits_fit_the_width(data) {
        const readout = make();
        readout.width = data.width;
        readout.start_tracking();
        readout.nominal_size = data.nominal;
        const label = findChild(readout, "readout_text");
        const fitted = createTemporaryObject(fitted_component, this, { width: data.width, height: 100 });
        fitted.font.pixelSize = Math.max(1, Math.round(readout.digit_size));
        for (const text of data.texts) {
            readout.text = text;
            fitted.text = text;
            compare(label.text, text);
            if (text !== "") // an empty text draws nothing at any size
                compare(label.fontInfo.pixelSize, fitted.fontInfo.pixelSize, text + " at " + data.width);
            fuzzyCompare(label.contentWidth, fitted.contentWidth, 0.01, text);
            if (fitted.fontInfo.pixelSize > 8)
                verify(label.contentWidth <= data.width + 0.01, text + " fits");
        }
        readout.width = 1200;
        readout.text = "12:34:56:29";
        compare(label.fontInfo.pixelSize, Math.max(1, Math.round(readout.digit_size)), "a wide box again: full size");
    }

    function test_text_is_shown_unchanged_and_clipped() {
        const readout = make();
        readout.text = "--:--:--:--";
        compare(findChild(readout, "readout_text").text, "--:--:--:--");
        readout.text = "";
        compare(findChild(readout, "readout_text").text, "");
        readout.text = "00:00:00:00";
        readout.start_tracking();
        readout.nominal_size = 170;
        verify(findChild(readout, "readout_text").parent.clip);
    }
}
