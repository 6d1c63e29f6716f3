// SetlistTable: the setlist window's table: a fixed header over one row per setlist entry, scrolling under
// a ListScrollBar. A right press on the header opens the Sort menu at the pointer, one on a row's filter cell
// the row's menu below the row. Every edit leaves it as a signal; the table changes no entry itself. Only the
// rows in the list's sight exist as items.
import QtQuick
import Quillmarsh.Deck
import Quillmarsh.Ui

Item {
    id: table

    // The setlist rows (title, hours, minutes, seconds, frames, index), one row each in model order.
    property var rows: null
    // The row whose track filters the cue list, -1 for none. An index: a refill keeps it, so after a sort or
    // a removal it marks the row now at that index, while the cue list still shows the track first chosen.
    property int filter_row: -1
    // The row whose title input is to take the keyboard focus, -1 for none; back to -1 once taken.
    property int editing_row: -1
    // The list's scroll position: 0 at the top, negative when scrolled down.
    property real list_scroll_y: 0
    readonly property real list_visible_height: height - 40
    readonly property int row_count: rows ? rows.count : 0
    // Where the Sort menu opens, relative to the table, and the open one's id (0: none).
    property real sort_menu_x: 0
    property real sort_menu_y: 0
    property int sort_menu_id: 0
    // The open row menu's id (0: none) and the row and title it was opened for.
    property int row_menu_id: 0
    property int row_menu_row: -1
    property string row_menu_title
    readonly property alias row_list: rows_view.list_view

    signal sort_requested()
    signal rename_requested(int entry, string title)
    signal time_change_requested(string hours, string minutes, string seconds, int entry, string frames)
    // The entry whose track's cues the cue list is to show, -1 for all.
    signal filter_requested(int entry)
    // Delete on the row at `row`, which showed `title`.
    signal remove_requested(int row, string title)
    signal open_in_cue_editor_requested(string title)

    // The row at `index`, null when it is not made.
    function row_at(index) {
        rows_view.list_view.forceLayout();
        const item = rows_view.list_view.itemAtIndex(index);
        return item ? item : null;
    }

    function open_sort_menu(x, y) {
        sort_menu_x = x;
        sort_menu_y = y;
        close_sort_menu();
        const at = table.mapToItem(null, x, y);
        sort_menu_id = WindowGlobals.popups.open(sort_menu_component, at.x, at.y,
                                                 PopupService.CloseOnPressOutsideOrEscape, {});
    }

    function close_sort_menu() {
        const open = sort_menu_id;
        sort_menu_id = 0;
        if (open !== 0)
            WindowGlobals.popups.close(open);
    }

    // The row menu of the row item `row` at index `index`, its top left on the row's bottom left; one open
    // at a time. It keeps the title the row shows now.
    function open_row_menu(row, index) {
        close_row_menu();
        row_menu_row = index;
        row_menu_title = row.title;
        const at = row.mapToItem(null, 0, row.row_height);
        row_menu_id = WindowGlobals.popups.open(row_menu_component, at.x, at.y,
                                                PopupService.CloseOnPressOutsideOrEscape, {});
    }

    function close_row_menu() {
        const open = row_menu_id;
        row_menu_id = 0;
        if (open !== 0)
            WindowGlobals.popups.close(open);
    }

    function bring_editing_row() {
        if (editing_row >= 0 && editing_row < row_count)
            rows_view.list_view.positionViewAtIndex(editing_row, ListView.Contain);
    }

    onEditing_rowChanged: bring_editing_row()
    // The list keeps its scroll position over a refill, within the new content.
    onRow_countChanged: {
        const kept = Math.min(0, Math.max(list_scroll_y, -Math.max(0, 40 * row_count - list_visible_height)));
        if (list_scroll_y !== kept)
            list_scroll_y = kept;
        rows_view.list_view.forceLayout();
        if (rows_view.scroll_bar.viewport_y !== kept)
            rows_view.scroll_bar.viewport_y = kept;
        bring_editing_row();
    }
    onList_scroll_yChanged: {
        if (rows_view.scroll_bar.viewport_y !== list_scroll_y)
            rows_view.scroll_bar.viewport_y = list_scroll_y;
    }

    Connections {
        target: rows_view.scroll_bar
        function onViewport_yChanged() {
            if (table.list_scroll_y !== rows_view.scroll_bar.viewport_y)
                table.list_scroll_y = rows_view.scroll_bar.viewport_y;
        }
    }

    Connections {
        target: WindowGlobals.popups
        function onClosed(id) {
            if (id === table.sort_menu_id)
                table.sort_menu_id = 0;
            if (id === table.row_menu_id)
                table.row_menu_id = 0;
        }
    }

    Component {
        id: sort_menu_component

        SetlistSortMenu {
            onChosen: {
                table.sort_requested(); // qmllint disable unqualified
                table.close_sort_menu(); // qmllint disable unqualified
            }
        }
    }

    Component {
        id: row_menu_component

        SetlistRowMenu {
            onOpen_chosen: {
                const title = table.row_menu_title; // qmllint disable unqualified
                table.close_row_menu(); // qmllint disable unqualified
                table.open_in_cue_editor_requested(title); // qmllint disable unqualified
            }
            // The row may be gone after the removal: the menu closes by its id alone.
            onDelete_chosen: {
                const open = popup_id;
                table.remove_requested(table.row_menu_row, table.row_menu_title); // qmllint disable unqualified
                if (table.row_menu_id === open) // qmllint disable unqualified
                    table.row_menu_id = 0; // qmllint disable unqualified
                WindowGlobals.popups.close(open);
            }
        }
    }

    MouseArea {
        id: header_area
        objectName: "header_area"
        x: 0
        y: 0
        width: table.width
        height: 40
        acceptedButtons: Qt.RightButton
        onPressed: mouse => table.open_sort_menu(mouse.x + header_area.x, mouse.y + header_area.y)

        Rectangle {
            objectName: "header_strip"
            x: 0
            y: 0
            width: table.width
            height: 40
            color: "#141414"

            Item {
                objectName: "track_cell"
                x: 0
                y: 0
                width: table.width * 0.58
                height: 40
                clip: true

                Text {
                    objectName: "track_label"
                    x: 5
                    y: 5
                    width: table.width * 0.55
                    height: 30
                    text: "Track"
                    font.pixelSize: 16
                    color: WindowGlobals.style_palette.foreground
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Repeater {
                model: ["Hour", "Min", "Sec", "Frame"]
                delegate: Item {
                    id: time_cell
                    required property int index
                    required property string modelData
                    objectName: modelData.toLowerCase() + "_cell"
                    x: table.width * (0.6 + 0.1 * index) // qmllint disable unqualified
                    y: 0
                    width: table.width * 0.1 // qmllint disable unqualified
                    height: 40
                    clip: true

                    Rectangle {
                        objectName: "header_separator"
                        x: 0
                        y: 0
                        width: 2
                        height: 40
                        color: "#646464"
                    }

                    Text {
                        objectName: time_cell.modelData.toLowerCase() + "_label"
                        x: 0
                        y: 5
                        width: time_cell.width
                        height: 30
                        text: time_cell.modelData
                        font.pixelSize: 16
                        color: WindowGlobals.style_palette.foreground
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Rectangle {
                objectName: "header_line"
                x: 0
                y: 39
                width: table.width
                height: 1
                color: "#646464"
            }
        }
    }

    ListScrollView {
        id: rows_view
        objectName: "setlist_rows_view"
        x: 0
        y: 40
        width: table.width
        height: Math.max(0, table.list_visible_height)
        content_height: 40 * table.row_count
        model: table.rows

        delegate: SetlistRow {
            id: setlist_row
            required property int index
            required property var model

            objectName: "SetlistRow"
            row_width: table.width // qmllint disable unqualified
            title: model.title
            hours: model.hours
            minutes: model.minutes
            seconds: model.seconds
            frames: model.frames
            entry: model.index
            row_index: index
            is_filter_row: index === table.filter_row // qmllint disable unqualified
            is_editing_row: index === table.editing_row // qmllint disable unqualified
            onEditing_row_taken: table.editing_row = -1 // qmllint disable unqualified
            onTitle_edited: text => table.rename_requested(entry, text) // qmllint disable unqualified
            onTime_edited: (h, m, s, f) => table.time_change_requested(h, m, s, entry, f) // qmllint disable unqualified
            onFilter_to_this_row: k => {
                table.filter_requested(entry); // qmllint disable unqualified
                table.filter_row = k; // qmllint disable unqualified
            }
            onClear_filter_row: {
                table.filter_requested(-1); // qmllint disable unqualified
                table.filter_row = -1; // qmllint disable unqualified
            }
            onMenu_requested: table.open_row_menu(setlist_row, index) // qmllint disable unqualified
        }
    }
}
