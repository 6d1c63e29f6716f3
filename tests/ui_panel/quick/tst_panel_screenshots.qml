// Grid and compact panels of six filled decks, grabbed offscreen: size, content and the colours of time and beat.
import QtQuick
import QtTest
import Quillmarsh.Panel
import Quillmarsh.Ui
import "deck_data.js" as DeckData

TestCase {
    id: test_case
    name: "PanelScreenshots"
    width: 1200
    height: 900
    visible: true
    when: windowShown

    Component {
        id: grid_component
        Rectangle {
            width: 1200
            height: 900
            color: "#141414"
            Repeater {
                model: 6
                delegate: GridHost {
                    required property int index
                    deck_number: index + 1
                    x: (index % 2) * 600
                    y: Math.floor(index / 2) * 300
                    width: 600
                    height: 300
                }
            }
        }
    }

    Component {
        id: compact_component
        Rectangle {
            width: 1200
            height: 800
            color: "#141414"
            Repeater {
                model: 6
                delegate: CompactHost {
                    required property int index
                    deck_number: index + 1
                    x: 15
                    y: 15 + index * 130
                    width: 1170
                    height: 120
                }
            }
        }
    }

    function initTestCase() {
        DeckData.fill(WindowGlobals.app_bridge, fixture, 6); // qmllint disable unqualified
        WindowGlobals.app_bridge.live_deck = 2;
    }

    function same_colour(a, b) {
        return Math.abs(a.r - b.r) < 0.03 && Math.abs(a.g - b.g) < 0.03 && Math.abs(a.b - b.b) < 0.03;
    }

    // Whether any pixel of the rectangle (in `frame` coordinates) has the colour.
    function has_colour(frame, rect, colour) {
        const wanted = Qt.color(colour);
        for (let y = Math.max(0, Math.floor(rect.y)); y < Math.min(frame.height, rect.y + rect.height); ++y) {
            for (let x = Math.max(0, Math.floor(rect.x)); x < Math.min(frame.width, rect.x + rect.width); ++x) {
                if (same_colour(frame.pixel(x, y), wanted))
                    return true;
            }
        }
        return false;
    }

    // Distinct colours on a 40 x 40 sample grid: a blank frame has one.
    function colour_count(frame) {
        const seen = {};
        let count = 0;
        for (let j = 0; j < 40; ++j) {
            for (let i = 0; i < 40; ++i) {
                const key = String(frame.pixel(Math.floor(i * frame.width / 40), Math.floor(j * frame.height / 40)));
                if (!seen[key]) {
                    seen[key] = true;
                    ++count;
                }
            }
        }
        return count;
    }

    // Each deck's time shows in the readout's grey and its beat's box in blue, the other boxes grey.
    function check_decks(root, frame) {
        for (let row = 0; row < 6; ++row) {
            const panel = root.children[row].panel;
            const readout = findChild(panel, "readout_text");
            const at = readout.mapToItem(root, 0, 0);
            verify(has_colour(frame, Qt.rect(at.x, at.y, readout.width, readout.height), "#c8c8c8"),
                   "deck " + (row + 1) + " time drawn in #c8c8c8");
            const indicator = findChild(panel, "beat_indicator");
            for (let box = 1; box <= 4; ++box) {
                const item = findChild(indicator, "box_" + box);
                const centre = item.mapToItem(root, item.width / 2, item.height / 2);
                compare(String(frame.pixel(Math.floor(centre.x), Math.floor(centre.y))),
                        box === DeckData.beat(row) ? "#0a64ff" : "#969696",
                        "deck " + (row + 1) + " beat box " + box);
            }
        }
    }

    function shoot(component, name, width, height) {
        const root = createTemporaryObject(component, test_case);
        // Box 1 fades in over 200 ms; the layouts settle at the next polish.
        wait(300);
        const frame = grabImage(root);
        compare([frame.width, frame.height], [width, height]);
        verify(colour_count(frame) >= 12, "the frame is not blank");
        check_decks(root, frame);
        frame.save(fixture.output_path(name)); // qmllint disable unqualified
    }

    function test_grid_panels() {
        shoot(grid_component, "deck_panels_grid.png", 1200, 900);
    }

    function test_compact_panels() {
        shoot(compact_component, "deck_panels_compact.png", 1200, 800);
    }
}
