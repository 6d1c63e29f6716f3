// The MIDI Mapping window as drawn: 620 x 720 with six decks and deck 3's "Record Cue" armed; saved to the
// test output folder as midi_mapping_window.png and checked pixel by pixel and by text recognition.
import QtQuick
import QtTest
import Quillmarsh.MidiMappingWindow
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "MidiMappingWindowScreenshot"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        MidiMappingWindow {
            visible: true
        }
    }

    function cleanup() {
        WindowGlobals.app_bridge.deck_count = 4;
    }

    function find_named(item, name) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i];
            if (child.objectName === name)
                return child;
            const found = find_named(child, name);
            if (found)
                return found;
        }
        return null;
    }

    function test_screenshot() {
        WindowGlobals.app_bridge.deck_count = 6;
        const win = createTemporaryObject(window_component, test_case, { width: 620, height: 720 });
        verify(win !== null);
        win.start_learning(2, 3);
        waitForRendering(win.contentItem);
        const image = grabImage(win.contentItem);
        const saved = fixture.output_path("midi_mapping_window.png"); // qmllint disable unqualified
        image.save(saved);
        compare([image.width, image.height], [620, 720]);
        const pixel = (x, y) => String(image.pixel(Math.floor(x), Math.floor(y)));
        compare(pixel(8, 8), "#181818", "the background");
        compare(pixel(610, 200), "#181818", "right of the rows");

        // Each button's border (2 wide) and face, where the window draws them.
        const sample = (name, border, face) => {
            const button = find_named(win.contentItem, name);
            verify(button !== null, name);
            const at = button.mapToItem(null, 0, 0);
            compare(pixel(at.x + 1, at.y + button.height / 2), border, name + " border");
            compare(pixel(at.x + button.width - 1, at.y + 1), border, name + " border");
            compare(pixel(at.x + 4, at.y + 4), face, name + " face");
        };
        sample("deck_3_record_cue", "#f5be41", "#3d2f10");
        for (const name of ["deck_3_select", "deck_2_record_cue", "clear_live_deck", "timecode_b_off"])
            sample(name, "#c80000", "#320000");

        const read = fixture.read_text(saved); // qmllint disable unqualified
        if (read === undefined)
            skip("tesseract is not installed");
        verify(read.indexOf("Record Cue") >= 0, read);
        verify(read.indexOf("Timecode B") >= 0, read);
    }
}
