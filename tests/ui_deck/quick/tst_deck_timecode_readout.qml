// DeckTimecodeReadout: fixed 25 px seven-segment text at its natural size, centred in the host's box.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.Deck

TestCase {
    name: "DeckTimecodeReadout"
    width: 400
    height: 200
    visible: true
    when: windowShown

    Component {
        id: readout_component
        DeckTimecodeReadout {
            width: 300
            height: 60
        }
    }

    BoxRow {
        id: squeezed
        y: 100
        width: 20
        height: 5
        DeckTimecodeReadout { id: laid_out }
    }

    function test_layout_gives_at_least_the_text_size() {
        squeezed.force_layout();
        const label = findChild(laid_out, "readout_text");
        compare(laid_out.width, label.width);
        compare(squeezed.minimum_width, label.width);
        compare(squeezed.minimum_height, label.height);
    }

    function make() {
        return createTemporaryObject(readout_component, this);
    }

    function test_defaults_and_face() {
        const readout = make();
        const label = findChild(readout, "readout_text");
        compare(readout.text, "00:00:00:00");
        compare(label.text, "00:00:00:00");
        compare(label.font.family, "7-Segment");
        compare(label.fontInfo.family, "DSEG7 Classic", "the bundled seven-segment face answers to the name");
        compare(label.font.pixelSize, 25);
        compare(label.color, Qt.color("#c8c8c8"));
        compare(label.horizontalAlignment, Text.AlignHCenter);
        compare(label.verticalAlignment, Text.AlignVCenter);
        compare(label.width, Math.ceil(label.implicitWidth), "natural size, whole pixels");
        compare(label.height, Math.ceil(label.implicitHeight));
        compare([readout.implicitWidth, readout.implicitHeight], [label.width, label.height]);
    }

    function test_centring_data() {
        return [
            { tag: "wider and taller box", width: 300, height: 60 },
            { tag: "box of the text's size", width: -1, height: -1 },
            { tag: "box smaller than the text", width: 40, height: 10 },
        ];
    }

    function test_centring(data) {
        const readout = make();
        const label = findChild(readout, "readout_text");
        readout.text = "01:23:45:12";
        const natural = [label.width, label.height];
        readout.width = data.width < 0 ? readout.implicitWidth : data.width;
        readout.height = data.height < 0 ? readout.implicitHeight : data.height;
        compare([label.width, label.height], natural, "the text never scales with the box");
        compare(label.font.pixelSize, 25);
        compare(label.x, (readout.width - label.width) / 2);
        compare(label.y, (readout.height - label.height) / 2);
        compare(readout.width - (label.x + label.width), label.x, "equal on both sides");
        compare(readout.clip, false, "an overflowing text is not cut");
    }

    function test_text_follows_and_empty_text_has_no_width() {
        const readout = make();
        const label = findChild(readout, "readout_text");
        readout.text = "00:00:01:00";
        compare(label.text, "00:00:01:00");
        readout.text = "";
        compare(label.width, 0);
        compare(label.x, 150);
    }
}
