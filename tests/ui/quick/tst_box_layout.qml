// BoxRow and BoxColumn: stretch, clamps, percent cells, padding, spacing, nesting and hidden children.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    name: "BoxLayout"
    when: windowShown
    visible: true  // TestCase hides itself by default; hidden items take no cell
    width: 400
    height: 300

    BoxRow {
        id: row
        width: 300
        height: 50
        spacing: 10
        padding: 5

        Rectangle { id: fixed_cell; implicitWidth: 40; implicitHeight: 20 }
        Rectangle { id: stretch_one; Box.stretch: 1 }
        Rectangle { id: stretch_two; Box.stretch: 2; Box.max_width: 100 }
        Rectangle { id: percent_cell; Box.percent: 10; Box.max_height: 20 }
    }

    BoxColumn {
        id: column
        width: 100
        height: 200
        alignment: BoxLayout.Center

        Rectangle { id: top_cell; implicitHeight: 30 }
        BoxRow {
            id: nested
            Rectangle { implicitWidth: 20; implicitHeight: 25; Box.min_height: 25 }
            Rectangle { implicitWidth: 30; implicitHeight: 10 }
        }
        Rectangle { id: hidden_cell; implicitHeight: 50; visible: false }
    }

    BoxColumn {
        id: wrap_column
        width: 80
        height: 300
        spacing: 4

        Text {
            id: wrapped
            text: "Words enough to wrap onto several lines when the column is narrow"
            wrapMode: Text.WordWrap
            Box.min_height: Math.ceil(implicitHeight)
            Box.preferred_height: Math.ceil(implicitHeight)
        }
        Rectangle { id: below_wrapped; implicitHeight: 10 }
    }

    function test_row_shares_stretch_and_clamps() {
        row.force_layout();
        // Inner 290, percent cell 29, spacing 30: 40 fixed, 191 left for the stretch cells.
        compare(fixed_cell.x, 5);
        compare(fixed_cell.width, 40);
        compare(percent_cell.width, 29);
        compare(stretch_two.width, 100, "clamped to its max");
        compare(stretch_one.width, 91, "takes what its neighbour could not");
        compare(stretch_one.x, 55);
        compare(stretch_two.x, 156);
        compare(percent_cell.x, 266);
        compare(fixed_cell.height, 40, "cells fill the cross axis inside the padding");
        compare(percent_cell.height, 20);
        compare(percent_cell.y, 15, "a cell below the cross size is centred");
    }

    function test_row_reports_its_limits() {
        compare(row.implicitWidth, 5 + 40 + 0 + 0 + 0 + 30 + 5);
        compare(row.implicitHeight, 20 + 10);
        compare(row.minimum_width, 40);
    }

    function test_column_centres_the_group_and_skips_hidden_cells() {
        column.force_layout();
        compare(nested.implicitHeight, 25);
        compare(nested.minimum_height, 25);
        // 30 + 25 of 200, centred: starts at 72.5.
        compare(top_cell.y, 72.5);
        compare(nested.y, 102.5);
        compare(nested.width, 100);
        hidden_cell.visible = true;
        column.force_layout();
        compare(top_cell.y, 47.5);
        compare(hidden_cell.y, 102.5);
        hidden_cell.visible = false;
    }

    function test_changes_are_laid_out_at_the_next_polish() {
        fixed_cell.implicitWidth = 60;
        tryCompare(stretch_one, "x", 75);
        fixed_cell.implicitWidth = 40;
        tryCompare(stretch_one, "x", 55);
    }

    function test_a_wrapped_text_takes_the_height_its_new_width_gives() {
        // The column's own pass gives the text its width; the text's new height is laid out in the same
        // frame, not left at the one its old width gave.
        for (const width of [380, 80, 380]) {
            wrap_column.width = width;
            waitForRendering(wrap_column);
            compare(wrapped.width, width);
            compare(wrapped.height, Math.ceil(wrapped.implicitHeight), "at " + width);
            compare(below_wrapped.y, wrapped.height + 4, "at " + width);
        }
        verify(wrapped.lineCount > 1);
    }
}
