// SettingsPage: the frame of every settings page: a scroll view over a padded column, 70 % of the
// settings row and at least 50 high. Children go into the column; `footer` sits under the scroll view.
import QtQuick
import QtQuick.Controls.Basic
import Quillmarsh.Ui

BoxColumn {
    id: page

    // The tab container: the form, its lists and the edit helper. Pages never own it.
    property Item tabs: null
    // An item placed below the scroll view, outside it (the Main page's version line).
    property Item footer: null
    default property alias content: column.data
    readonly property alias scroll_view: scroll
    readonly property alias content_column: column

    onFooterChanged: {
        if (footer)
            footer.parent = page;
    }

    ScrollView {
        id: scroll
        objectName: "scroll_view"
        Box.min_height: 50
        Box.min_width: 50
        Box.stretch: 1
        clip: true
        contentWidth: Math.max(availableWidth, column.minimum_width)
        contentHeight: Math.max(availableHeight, column.minimum_height)
        ScrollBar.horizontal.policy: ScrollBar.AsNeeded
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        BoxColumn {
            id: column
            objectName: "content_column"
            width: scroll.contentWidth
            height: scroll.contentHeight
            padding: 10
            top_padding: 10
            bottom_padding: 10
            spacing: 10
            alignment: BoxLayout.Start
            cross_alignment: BoxLayout.Start
        }
    }
}
