// Deck values: a binding on one value of one deck re-evaluates for that value of that deck only.
import QtQuick
import QtTest
import Quillmarsh.Panel
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "DeckValues"

    // Plain JS counters: bumping them inside a binding must not make the binding depend on them.
    property var counts: ({ title: 0, level: 0, time: 0 })

    property string shown_title: {
        counts.title += 1;
        return WindowGlobals.app_bridge.decks[2].title;
    }
    property real shown_level: {
        counts.level += 1;
        return WindowGlobals.app_bridge.decks[4].level;
    }

    DeckRowValues {
        id: third_deck
        deck_number: 3
    }
    property string shown_time: {
        counts.time += 1;
        return third_deck.time_text;
    }

    DeckRowValues {
        id: moving_deck
        deck_number: 1
    }

    function test_a_value_binding_reevaluates_for_its_own_deck_and_value_only() {
        const before = counts.title;
        const time_before = counts.time;
        for (let row = 0; row < 6; ++row) {
            if (row !== 2)
                WindowGlobals.app_bridge.decks[row].title = "other " + row;
        }
        WindowGlobals.app_bridge.decks[2].artist = "Someone";
        WindowGlobals.app_bridge.decks[2].bpm = 124;
        compare(counts.title, before, "other decks and other values leave the binding alone");
        WindowGlobals.app_bridge.decks[2].title = "Mine";
        compare(counts.title, before + 1);
        compare(shown_title, "Mine");
        WindowGlobals.app_bridge.decks[2].title = "Mine";
        compare(counts.title, before + 1, "an equal write changes nothing");
        compare(counts.time, time_before, "nor does a title change reach the deck's time");
    }

    function test_the_display_refresh_values_count_per_deck() {
        const before = counts.level;
        const time_before = counts.time;
        WindowGlobals.app_bridge.decks[3].level = 0.25;
        WindowGlobals.app_bridge.decks[5].level = 0.75;
        WindowGlobals.app_bridge.decks[1].time_text = "00:00:01:00";
        compare(counts.level, before);
        compare(counts.time, time_before);
        WindowGlobals.app_bridge.decks[4].level = 0.5;
        WindowGlobals.app_bridge.decks[4].level = 0.5;
        compare(counts.level, before + 1);
        compare(shown_level, 0.5);
        WindowGlobals.app_bridge.decks[2].time_text = "00:00:02:00";
        compare(counts.time, time_before + 1);
        compare(shown_time, "00:00:02:00");
    }

    function test_deck_row_values_follow_a_new_deck_number() {
        WindowGlobals.app_bridge.decks[0].artist = "Artist A";
        WindowGlobals.app_bridge.decks[3].artist = "Artist D";
        compare(moving_deck.artist, "Artist A");
        moving_deck.deck_number = 4;
        compare(moving_deck.artist, "Artist D");
        WindowGlobals.app_bridge.decks[0].artist = "Changed A";
        compare(moving_deck.artist, "Artist D");
        moving_deck.deck_number = 1;
    }

    function test_a_missing_deck_reads_as_every_value_s_empty_value_data() {
        return [
            { tag: "title", value: "" },
            { tag: "time_text", value: "" },
            { tag: "beat", value: 0 },
            { tag: "bpm", value: 0 },
            { tag: "level", value: 0 },
            { tag: "cues", value: null },
            { tag: "source_address_index", value: -1 },
            { tag: "source_deck_index", value: 0 },
        ];
    }

    function test_a_missing_deck_reads_as_every_value_s_empty_value(data) {
        for (const number of [0, 7]) {
            moving_deck.deck_number = number;
            compare(moving_deck[data.tag], data.value, "deck " + number);
        }
        moving_deck.deck_number = 1;
        compare(WindowGlobals.app_bridge.decks.length, 6);
        verify(moving_deck.cues !== null, "a deck always has a cue model");
        compare(moving_deck.source_address_index, -1, "no source address yet reads as none");
    }
}
