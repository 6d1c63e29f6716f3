// DeckHeader: green plate while live, "Deck" over the number centred as a block, clicks on release.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.Deck

TestCase {
    name: "DeckHeader"
    width: 400
    height: 300
    visible: true
    when: windowShown

    Component {
        id: header_component
        DeckHeader {
            x: 10
            y: 10
            width: 120
            height: 150
        }
    }

    SignalSpy { id: click_spy; signalName: "clicked" }
    SignalSpy { id: right_spy; signalName: "right_clicked" }

    BoxColumn {
        id: host_column
        x: 200
        width: 30
        height: 40
        DeckHeader { id: laid_out; deck_number: 5 }
    }

    function test_layout_minimum_is_the_content() {
        host_column.force_layout();
        compare(host_column.minimum_width, laid_out.implicitWidth, "the wider text");
        compare(host_column.minimum_height, laid_out.implicitHeight, "both texts and the gap");
        compare(laid_out.height, laid_out.implicitHeight, "never squeezed below its content");
    }

    function make(deck, live) {
        const header = createTemporaryObject(header_component, this, { deck_number: deck, live_deck: live });
        click_spy.clear();
        right_spy.clear();
        click_spy.target = header;
        right_spy.target = header;
        return header;
    }

    function test_plate_data() {
        return [
            { tag: "live deck 2", deck: 2, live: 2, color: "#52b560", border: 4, number: "2" },
            { tag: "deck 3, live 5", deck: 3, live: 5, color: "#505050", border: 2, number: "3" },
            { tag: "deck 4, no live deck", deck: 4, live: 0, color: "#505050", border: 2, number: "4" },
            { tag: "unbound defaults count as live", deck: 0, live: 0, color: "#52b560", border: 4, number: "0" },
        ];
    }

    function test_plate(data) {
        const header = make(data.deck, data.live);
        const plate = findChild(header, "plate");
        compare(plate.color, Qt.color(data.color));
        compare(plate.border.width, data.border);
        compare(plate.border.color, Qt.color("transparent"));
        compare(plate.radius, 0);
        compare([plate.x, plate.y, plate.width, plate.height], [0, 0, 120, 150]);
        compare(findChild(header, "number_text").text, data.number);
    }

    function test_live_deck_change_switches_at_once() {
        const header = make(3, 3);
        const plate = findChild(header, "plate");
        header.live_deck = 5;
        compare(plate.color, Qt.color("#505050"), "no animation");
        compare(plate.border.width, 2);
        header.live_deck = 3;
        compare(plate.color, Qt.color("#52b560"));
        compare(plate.border.width, 4);
    }

    function test_texts_and_block_layout() {
        const header = make(6, 0);
        const deck_text = findChild(header, "deck_text");
        const number_text = findChild(header, "number_text");
        compare(deck_text.text, "Deck");
        compare(deck_text.font.pixelSize, 20);
        compare(number_text.font.pixelSize, 40);
        for (const t of [deck_text, number_text]) {
            compare(t.color, Qt.color("#ffffff"));
            compare(t.horizontalAlignment, Text.AlignHCenter);
            compare(t.verticalAlignment, Text.AlignVCenter);
            compare([t.x, t.width], [0, 120], "as wide as the header");
        }
        const h1 = Math.ceil(deck_text.implicitHeight);
        const h2 = Math.ceil(number_text.implicitHeight);
        compare(deck_text.height, h1);
        compare(number_text.height, h2);
        compare(header.implicitHeight, h1 + h2 + 10);
        compare(header.implicitWidth, Math.ceil(Math.max(deck_text.implicitWidth, number_text.implicitWidth)));
        const spare = 150 - (h1 + h2 + 10);
        compare(deck_text.y, spare / 2, "extra height is split evenly above and below");
        compare(number_text.y, spare / 2 + h1 + 10);
        compare(150 - (number_text.y + h2), spare / 2);
    }

    function test_left_release_raises_clicked() {
        const header = make(1, 0);
        mousePress(header, 60, 75, Qt.LeftButton);
        compare(click_spy.count, 0, "nothing on press");
        mouseRelease(header, 60, 75, Qt.LeftButton);
        compare(click_spy.count, 1);
        mousePress(header, 60, 75, Qt.LeftButton);
        mouseRelease(header, 300, 280, Qt.LeftButton);
        compare(click_spy.count, 2, "the release ending a press counts outside the header");
        compare(right_spy.count, 0);
    }

    function test_right_release_raises_right_clicked_once() {
        const header = make(1, 1);
        mousePress(header, 60, 75, Qt.RightButton);
        compare(right_spy.count, 0, "the press alone raises nothing");
        mouseRelease(header, 60, 75, Qt.RightButton);
        compare(right_spy.count, 1);
        compare(click_spy.count, 0);
    }

    function test_middle_click_raises_nothing() {
        const header = make(1, 1);
        mouseClick(header, 60, 75, Qt.MiddleButton);
        compare(click_spy.count + right_spy.count, 0);
    }
}
