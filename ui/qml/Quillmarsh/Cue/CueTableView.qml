// CueTableView: the cue table of the cue list and cue editor windows: a title row over one editable row per
// cue record (CueTableRow roles), scrolling under a ListScrollBar. Every edit leaves it as a signal with
// the cue's track, id and record key; the table changes no cue itself. The rows are a list view's: only the rows near
// the list's sight exist as items, so a table of 100,000 records costs what a page of them costs.
import QtQuick
import Quillmarsh.Deck

Item {
    id: table

    // The cue records, one row each in model order; three sample rows until a window binds its model.
    property var rows: sample_rows
    // Selection mode: select buttons at the left, and the row whose id is selected_cue_id is marked.
    property bool selectable: false
    property int selected_cue_id: -1
    // The row whose label input is to take the keyboard focus, -1 for none; the list scrolls it into
    // sight, and a row beyond the last one takes it when it is made. Back to -1 once taken.
    property int focus_row: -1
    // The list's scroll position: 0 at the top, negative when scrolled down; follows the user's scrolling.
    property real scroll_y: 0
    readonly property real list_height: height - 40
    // The records in the model (every one has its place in the list, made as an item or not).
    readonly property int row_count: rows ? rows.count : 0
    // The rows whose cells are made: those in the list's sight and two more on each side.
    readonly property int first_in_sight: Math.floor(-scroll_y / 40) - 2
    readonly property int rows_in_sight: Math.ceil(Math.max(list_height, 0) / 40) + 5
    // The range the rows were last told: a scroll tells only the rows that enter or leave it, so its
    // cost is that of the rows in sight, not of the whole table.
    property int told_first: 0
    property int told_count: 0
    readonly property alias row_view: rows_view
    readonly property ListView row_list: rows_view.list_view

    // `key` names the row's own record (its "key" role; 0 when the rows have none): ids may repeat.
    signal label_edited(string track, int id, string text, real key)
    signal time_edited(string track, int id, string text, real key)
    signal beat_edited(string track, int id, string text, real key)
    signal beat_sync_toggled(string track, int id, bool state, real key)
    signal delete_clicked(string track, int id, real key)
    signal script_clicked(string track, int id, string label)
    signal cue_selected(int id)

    // The row at `index`, null when there is none or it is not made (out of the list's sight). Changes
    // of the model still waiting for the list's next layout are laid out first.
    function row_at(index) {
        const list = rows_view.list_view;
        list.forceLayout();
        const item = index >= 0 && index === list.currentIndex ? list.currentItem : list.itemAtIndex(index);
        return item ? item : null;
    }

    // A focus request for a record whose row is not made scrolls it into sight; its row, made there,
    // takes the focus.
    function bring_focus_row() {
        if (focus_row >= 0 && focus_row < row_count)
            rows_view.list_view.positionViewAtIndex(focus_row, ListView.Contain);
    }

    // Tab out of a row: the beat-sync box of the row at `index`, scrolled into sight; false when there
    // is no such row.
    function focus_beat_sync(index) {
        if (index < 0 || index >= row_count)
            return false;
        rows_view.list_view.positionViewAtIndex(index, ListView.Contain);
        const row = row_at(index);
        return row !== null && row.focus_beat_sync();
    }

    // The row holding the keyboard focus is the list's current one, which the list keeps while it is
    // scrolled out of sight: the focus, and the text being typed, stay in it.
    function keep_focused_row(index, holds) {
        const list = rows_view.list_view;
        if (holds)
            list.currentIndex = index;
        else if (list.currentIndex === index)
            list.currentIndex = -1;
    }

    function sees(index) {
        return index >= first_in_sight && index < first_in_sight + rows_in_sight;
    }

    function tell_sight() {
        const from = Math.max(Math.min(told_first, first_in_sight), 0);
        const to = Math.min(Math.max(told_first + told_count, first_in_sight + rows_in_sight), row_count);
        told_first = first_in_sight;
        told_count = rows_in_sight;
        for (let i = from; i < to; ++i) {
            const row = rows_view.list_view.itemAtIndex(i);
            if (row)
                row.in_sight = sees(i);
        }
    }

    // The select button toggles: the selected cue's clears the selection, any other moves it there.
    function select_cue(id) {
        selected_cue_id = selected_cue_id === id ? -1 : id;
        cue_selected(selected_cue_id);
    }

    onFirst_in_sightChanged: tell_sight()
    onFocus_rowChanged: bring_focus_row()
    // Records added or removed are laid out at once (the list would wait for its next frame), so that
    // a scroll or a focus request that follows finds the list as long as the model. The list keeps its
    // scroll position, as the rows' places: the rows in sight are those at the same places as before
    // (the list view alone would follow the rows it showed).
    onRow_countChanged: {
        const kept = scroll_y;
        rows_view.list_view.forceLayout();
        if (scroll_y !== kept)
            rows_view.scroll_bar.viewport_y = kept;
        bring_focus_row();
    }
    onRows_in_sightChanged: tell_sight()
    onScroll_yChanged: {
        if (rows_view.scroll_bar.viewport_y !== scroll_y)
            rows_view.scroll_bar.viewport_y = scroll_y;
    }
    Component.onCompleted: {
        sample_rows.append([
            { beat_text: "1.0", label: "Cue 1", timecode: "00:00:00:00", extra_text: "", id: 0, time: 0, beat_sync: false },
            { beat_text: "2.0", label: "Cue 2", timecode: "00:05:00:00", extra_text: "", id: 0, time: 0, beat_sync: true },
            { beat_text: "3.0", label: "Cue 3", timecode: "00:10:00:00", extra_text: "", id: 0, time: 0, beat_sync: false }
        ]);
        if (rows_view.scroll_bar.viewport_y !== scroll_y)
            rows_view.scroll_bar.viewport_y = scroll_y;
    }

    ListModel {
        id: sample_rows
    }

    Connections {
        target: rows_view.scroll_bar
        function onViewport_yChanged() {
            if (table.scroll_y !== rows_view.scroll_bar.viewport_y)
                table.scroll_y = rows_view.scroll_bar.viewport_y;
        }
    }

    Rectangle {
        objectName: "table_background"
        x: 0
        y: 0
        width: table.width
        height: table.height
        color: "#282828"

        CueTableHeader {
            objectName: "CueTableHeader"
            x: 0
            y: 0
            width: table.width
            selectable: table.selectable
        }

        // Every record has its place in the list; only the rows in its sight and two more above and three
        // below exist as items (those of the table's sight, which have their cells), made and dropped
        // while scrolling, and the row holding the focus. A changed record updates its row in place. The
        // scroll bar's strip takes presses only while the rows overflow.
        ListScrollView {
            id: rows_view
            objectName: "cue_rows_view"
            x: 0
            y: 40
            width: table.width
            height: table.list_height
            content_height: 40 * table.row_count
            margin_above: 80
            margin_below: 120
            model: table.rows

            delegate: CueListRow {
                required property int index
                required property var model

                objectName: "CueListRow"
                x: 0
                row_width: table.width // qmllint disable unqualified
                row_height: 40
                label: model.label
                time_text: model.timecode
                beat_text: model.beat_text
                beat_sync: model.beat_sync
                selectable: table.selectable // qmllint disable unqualified
                selected: table.selectable && model.id === table.selected_cue_id // qmllint disable unqualified
                focus_label: index === table.focus_row // qmllint disable unqualified
                // Told by the table as it scrolls; a row made or moved asks.
                in_sight: false
                Component.onCompleted: {
                    in_sight = table.sees(index); // qmllint disable unqualified
                    keep_record();
                }
                onIndexChanged: in_sight = table.sees(index) // qmllint disable unqualified
                color: selected ? "#4e3e1e" : "#323232"
                onHolds_focusChanged: table.keep_focused_row(index, holds_focus) // qmllint disable unqualified
                tab_out: forward => table.focus_beat_sync(index + (forward ? 1 : -1)) // qmllint disable unqualified

                // The record the row shows, kept while the row is being dropped (index -1): the
                // focus it loses on the way out commits to that record alone, when it has a key
                // (a row without one names its cue by id, which may be another's then: no edit).
                readonly property string shown_track: model.extra_text
                readonly property int shown_id: model.id
                readonly property real shown_key: model.key ?? 0
                property string record_track
                property int record_id
                property real record_key
                function keep_record() {
                    if (index >= 0) {
                        record_track = shown_track;
                        record_id = shown_id;
                        record_key = shown_key;
                    }
                }
                onShown_trackChanged: keep_record()
                onShown_idChanged: keep_record()
                onShown_keyChanged: keep_record()
                function commits() { return index >= 0 || record_key > 0; } // qmllint disable unqualified
                onLabel_edited: text => { if (commits()) table.label_edited(record_track, record_id, text, record_key); } // qmllint disable unqualified
                onTime_edited: text => { if (commits()) table.time_edited(record_track, record_id, text, record_key); } // qmllint disable unqualified
                onBeat_edited: text => { if (commits()) table.beat_edited(record_track, record_id, text, record_key); } // qmllint disable unqualified
                onBeat_sync_toggled: state => table.beat_sync_toggled(model.extra_text, model.id, state, model.key ?? 0) // qmllint disable unqualified
                onDelete_clicked: table.delete_clicked(model.extra_text, model.id, model.key ?? 0) // qmllint disable unqualified
                onScript_clicked: table.script_clicked(model.extra_text, model.id, model.label) // qmllint disable unqualified
                onSelect_clicked: table.select_cue(model.id) // qmllint disable unqualified
                onLabel_focus_taken: table.focus_row = -1 // qmllint disable unqualified
            }
        }
    }
}
