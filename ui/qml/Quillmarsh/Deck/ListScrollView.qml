// ListScrollView: a vertically scrolling list area with a ListScrollBar over its right edge.
import QtQuick

Item {
    id: view

    // Items declared inside the view scroll with its content, `content_height` high.
    default property alias content: flick.flickableData
    // Given a delegate, the view is a list of the model's rows instead: a delegate exists only for a
    // row in sight and for the rows within `margin_above` px above and `margin_below` px below it (none
    // by default; those are made as the rows in sight are, and clipped), and `content_height` is the
    // rows' height.
    property var model: null
    property Component delegate: null
    property real margin_above: 0
    property real margin_below: 0
    readonly property bool is_list: delegate !== null
    property real content_height: is_list ? rows.contentHeight : 0
    // The list's scrolling part: the ListView of a list, else the Flickable of the items.
    readonly property Flickable flickable: is_list ? rows : flick
    readonly property alias list_view: rows
    readonly property alias scroll_bar: bar

    // The bar's position is -(contentY - originY), 0 at the top; each side follows the other's writes.
    function follow_list() {
        const y = -(flickable.contentY - flickable.originY);
        if (bar.viewport_y !== y)
            bar.viewport_y = y;
    }

    clip: true

    Flickable {
        id: flick
        objectName: "list_flickable"
        x: 0
        y: 0
        width: view.width
        height: view.height
        visible: !view.is_list
        enabled: !view.is_list
        contentWidth: view.width
        contentHeight: view.is_list ? 0 : view.content_height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: {
            if (view.flickable === flick)
                view.follow_list();
        }
    }

    ListView {
        id: rows
        objectName: "list_view"
        x: 0
        y: 0
        width: view.width
        height: view.height
        visible: view.is_list
        enabled: view.is_list
        model: view.is_list ? view.model : null
        delegate: view.delegate
        // Only the rows in sight and in the margins have a delegate, none is made ahead in the
        // background; a list that keeps none current keeps none off screen.
        cacheBuffer: 0
        displayMarginBeginning: view.margin_above
        displayMarginEnd: view.margin_below
        currentIndex: -1
        keyNavigationEnabled: false
        highlightFollowsCurrentItem: false
        contentWidth: view.width
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: {
            if (view.flickable === rows)
                view.follow_list();
        }
        onOriginYChanged: {
            if (view.flickable === rows)
                view.follow_list();
        }
    }

    ListScrollBar {
        id: bar
        objectName: "scroll_bar"
        x: 0
        y: 0
        width: view.width
        height: view.height
        content_height: view.flickable.contentHeight
        visible_height: view.flickable.height
        onViewport_yChanged: {
            const y = view.flickable.originY - viewport_y;
            if (view.flickable.contentY !== y)
                view.flickable.contentY = y;
        }
    }
}
