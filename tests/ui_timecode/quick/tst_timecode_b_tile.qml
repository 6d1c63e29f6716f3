// The Timecode B tile: "Off" alone, a deck's caption over its number, the caption part that exists only
// while the caption is not empty, the pressed fill and the unset accent.
import QtQuick
import QtTest
import Quillmarsh.Timecode

TestCase {
    id: test_case
    name: "TimecodeBTile"
    width: 200
    height: 200
    visible: true
    when: windowShown

    Component {
        id: tile_component
        TimecodeBTile {}
    }

    function make(properties) {
        const tile = createTemporaryObject(tile_component, test_case, properties);
        settle(tile);
        return tile;
    }

    // The text column lays out again before the next frame.
    function settle(tile) {
        waitForItemPolished(findChild(tile, "text_column"));
        wait(0);
    }

    function caption_of(tile) {
        return findChild(tile, "TimecodeBPartB").item;
    }

    function test_off_alone_at_20_px_centred() {
        const tile = make({ label: "Off", accent: "#505050" });
        compare([tile.width, tile.height], [72, 72]);
        compare(caption_of(tile), null);
        const label = findChild(tile, "label_text");
        compare(label.text, "Off");
        compare(label.font.pixelSize, 20);
        compare([label.width, label.horizontalAlignment], [72, Text.AlignHCenter]);
        const top = label.mapToItem(tile, 0, 0).y;
        fuzzyCompare(top, (72 - label.height) / 2, 0.5);
        compare(label.color, Qt.color("#ffffff"));
    }

    function test_deck_caption_over_its_number_centred_as_a_pair() {
        const tile = make({ label: "3", caption: "Deck", accent: "#505050" });
        const caption = caption_of(tile);
        verify(caption !== null, "the caption part exists");
        const label = findChild(tile, "label_text");
        compare([caption.text, caption.font.pixelSize, caption.width], ["Deck", 13, 72]);
        compare([label.text, label.font.pixelSize], ["3", 28]);
        const caption_top = caption.mapToItem(tile, 0, 0).y;
        const label_top = label.mapToItem(tile, 0, 0).y;
        fuzzyCompare(label_top, caption_top + caption.height + 2, 0.5);
        fuzzyCompare(caption_top, (72 - (caption.height + 2 + label.height)) / 2, 0.5);
    }

    function test_caption_presence_follows_the_text() {
        const tile = make({ label: "2", caption: "Deck" });
        const label = findChild(tile, "label_text");
        tile.caption = "";
        settle(tile);
        compare(caption_of(tile), null);
        compare(label.font.pixelSize, 20);
        fuzzyCompare(label.mapToItem(tile, 0, 0).y, (72 - label.height) / 2, 0.5);
        // Only the empty text drops the part: a space builds it.
        tile.caption = " ";
        settle(tile);
        verify(caption_of(tile) !== null, "a space is a caption");
        compare(caption_of(tile).text, " ");
        compare(label.font.pixelSize, 28);
        tile.caption = "Deck";
        compare(caption_of(tile).text, "Deck");
    }

    function test_pressed_fill_divides_the_value_by_1_2_data() {
        return [
            { tag: "grey", accent: "#505050", pressed: "#424242" },
            { tag: "blue", accent: "#3c82dc", pressed: "#326cb7" },
        ];
    }

    function test_pressed_fill_divides_the_value_by_1_2(data) {
        const tile = make({ label: "1", caption: "Deck", accent: data.accent });
        const fill = findChild(tile, "fill");
        compare(fill.color, Qt.color(data.accent));
        mousePress(tile, 36, 36);
        compare(fill.color, Qt.color(data.pressed));
        mouseRelease(tile, 36, 36);
        compare(fill.color, Qt.color(data.accent));
    }

    function test_a_click_raises_clicked_and_changes_nothing() {
        const tile = make({ label: "1", caption: "Deck", accent: "#505050" });
        const spy = createTemporaryObject(spy_component, test_case, { target: tile });
        mouseClick(tile, 36, 36);
        mouseClick(tile, 36, 36);
        compare(spy.count, 2);
        compare(tile.accent, Qt.color("#505050"));
    }

    Component {
        id: spy_component
        SignalSpy { signalName: "clicked" }
    }

    function test_an_unset_accent_is_transparent() {
        const tile = make({ label: "Off" });
        compare(findChild(tile, "fill").color.a, 0);
        verify(findChild(tile, "label_text").visible, "the text still shows");
    }
}
