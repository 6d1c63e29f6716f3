// SettingsPage: the frame of every settings page: a scroll view over a padded column, 70 % of the
// settings row and at least 50 high. Children go into the column; `footer` sits under the scroll view.
import QtQuick
import QtQuick.Controls.Basic
import Quillmarsh.Ui

BoxColumn {
    id: page

    // The tab container: the form, its lists and the edit helper. Pages never own it. Untyped: the
    // container's own type holds the pages, and a page naming it would make the two types a cycle.
    property var tabs: null
    // An item placed below the scroll view, outside it (the Main page's version line).
    property Item footer: null
    default property alias content: column.data
    readonly property alias scroll_view: scroll
    readonly property alias content_column: column

    onFooterChanged: {
        if (footer)
            footer.parent = page;
    }

    // The standard scroll view: bars only while the content is larger than the view, lying over the
    // content's edges; the wheel and the bars scroll, a drag on the content does not. Assistive
    // technology reads the page's rows, not its bars.
    Flickable {
        id: scroll
        objectName: "scroll_view"
        Box.min_height: 50
        Box.min_width: 50
        Box.stretch: 1
        clip: true
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: column.width
        contentHeight: column.height
        ScrollBar.horizontal: ScrollBar {
            objectName: "horizontal_bar"
            policy: ScrollBar.AsNeeded
            visible: size < 1
            Accessible.ignored: true
        }
        ScrollBar.vertical: ScrollBar {
            objectName: "vertical_bar"
            policy: ScrollBar.AsNeeded
            visible: size < 1
            Accessible.ignored: true
        }

        WheelHandler {
            objectName: "wheel"
            target: null
            onWheel: event => {
                const dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 8;
                const dx = event.pixelDelta.x !== 0 ? event.pixelDelta.x : event.angleDelta.x / 8;
                scroll.contentY = Math.max(0, Math.min(scroll.contentY - dy, scroll.contentHeight - scroll.height));
                scroll.contentX = Math.max(0, Math.min(scroll.contentX - dx, scroll.contentWidth - scroll.width));
            }
        }

        BoxColumn {
            id: column
            objectName: "content_column"
            // As large as the visible area, never below the column's minimum (then the view scrolls).
            width: Math.max(scroll.width, minimum_width)
            height: Math.max(scroll.height, minimum_height)
            padding: 10
            spacing: 10
            alignment: BoxLayout.Start
            cross_alignment: BoxLayout.Start
        }
    }
}
