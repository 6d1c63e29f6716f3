// Six decks of sample state, written into the test window's bridge the way the program writes it.
.pragma library

const kAddresses = ["Local", "192.168.1.20", "192.168.1.21", "10.0.0.7"];
const kColours = ["#3aa0ff", "#ff9f40", "#7bd389", "#e86bd9", "#f2e35b", "#55d6d6"];

function title(row) { return "Track " + (row + 1) + " - Night Drive"; }
function artist(row) { return "Artist " + (row + 1); }
function time_text(row) { return "00:0" + (row + 1) + ":1" + row + ":0" + (row + 2); }
function offset(row) { return "01:00:0" + row + ":00"; }
function bpm(row) { return 120 + row * 2.255; }
function beat(row) { return (row % 4) + 1; }
function level(row) { return 0.2 + row * 0.15; }
function progress(row) { return 0.1 + row * 0.15; }

function cue(label, timecode, beat_text, time) {
    return { beat_text: beat_text, label: label, timecode: timecode, extra_text: "", id: 0, time: time || 0, beat_sync: false };
}

function cues(row) {
    const list = [];
    for (let i = 0; i < row + 2; ++i)
        list.push(cue("Cue " + (row + 1) + "." + (i + 1), "00:0" + i + ":30:00", (i * 16 + 1) + ".00", 20 + i * 15));
    return list;
}

function fill(bridge, fixture, decks) {
    bridge.deck_count = decks > 4 ? 6 : 4;
    fixture.set_source_rows(kAddresses);
    for (let row = 0; row < decks; ++row) {
        bridge.decks[row].title = title(row);
        bridge.decks[row].artist = artist(row);
        bridge.decks[row].time_text = time_text(row);
        bridge.decks[row].setlist_offset = offset(row);
        bridge.decks[row].bpm = bpm(row);
        bridge.decks[row].beat = beat(row);
        bridge.decks[row].level = level(row);
        bridge.decks[row].progress = progress(row);
        bridge.decks[row].source_address_index = row % kAddresses.length;
        bridge.decks[row].source_deck_index = row;
        fixture.set_pictures(row, kColours[row]);
        fixture.set_cues(row, cues(row));
        bridge.decks[row].show_view_range(40, 60);
    }
}
