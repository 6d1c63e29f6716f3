// ModelRow: a binding follows one row of a list model and re-evaluates for that row only.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "ModelRow"

    // Plain JS counters: bumping them inside a binding must not make the binding depend on them.
    property var counts: ({ title: 0, level: 0 })

    ModelRow {
        id: title_row
        model: row_models.titles // qmllint disable unqualified
        row: 2
    }
    // Counts its own evaluations: it runs once per change of the row it reads.
    property string shown_title: {
        counts.title += 1;
        return title_row.value;
    }

    ModelRow {
        id: level_row
        model: row_models.levels // qmllint disable unqualified
        row: 4
    }
    property real shown_level: {
        counts.level += 1;
        return level_row.value;
    }

    ModelRow {
        id: moving_row
        model: row_models.artists // qmllint disable unqualified
        row: 0
    }

    ModelRow {
        id: missing_row
        model: row_models.titles // qmllint disable unqualified
        row: 7
        empty_value: ""
    }

    ModelRow {
        id: source_index_row
        model: row_models.source_indexes // qmllint disable unqualified
        row: 0
        empty_value: -1
    }

    ModelRow {
        id: cues_row
        model: row_models.cue_models // qmllint disable unqualified
        row: 1
    }

    function test_title_binding_reevaluates_for_its_row_only() {
        const before = counts.title;
        for (let row = 0; row < 6; ++row) {
            if (row !== 2)
                row_models.titles.set(row, "other " + row); // qmllint disable unqualified
        }
        compare(counts.title, before, "writes to other rows leave the binding alone");
        verify(row_models.titles.set(2, "Mine")); // qmllint disable unqualified
        compare(counts.title, before + 1);
        compare(shown_title, "Mine");
        row_models.titles.set(2, "Mine"); // qmllint disable unqualified
        compare(counts.title, before + 1, "an equal write changes nothing");
        row_models.titles.set(2, "Mine again"); // qmllint disable unqualified
        compare(counts.title, before + 2);
        compare(shown_title, "Mine again");
    }

    function test_level_binding_counts_only_its_row() {
        const before = counts.level;
        row_models.levels.set(3, 0.25); // qmllint disable unqualified
        row_models.levels.set(5, 0.75); // qmllint disable unqualified
        compare(counts.level, before);
        row_models.levels.set(4, 0.5); // qmllint disable unqualified
        row_models.levels.set(4, 0.5); // qmllint disable unqualified
        compare(counts.level, before + 1);
        compare(shown_level, 0.5);
    }

    function test_changing_the_row_follows_the_new_row() {
        row_models.artists.set(0, "Artist A"); // qmllint disable unqualified
        row_models.artists.set(3, "Artist D"); // qmllint disable unqualified
        compare(moving_row.value, "Artist A");
        moving_row.row = 3;
        compare(moving_row.value, "Artist D");
        row_models.artists.set(0, "Changed A"); // qmllint disable unqualified
        compare(moving_row.value, "Artist D");
    }

    function test_missing_rows_read_as_the_empty_value() {
        compare(missing_row.exists, false);
        compare(missing_row.value, "");
        compare(source_index_row.value, -1, "no source address row yet reads as none");
    }

    function test_cue_rows_are_a_model_of_their_own() {
        verify(cues_row.value !== null);
        compare(cues_row.value.count, 0);
    }
}
