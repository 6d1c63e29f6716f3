// ListScrollView: a vertically scrolling list area with a ListScrollBar over its right edge.
import QtQuick

Item {
    id: view

    // Items declared inside the view scroll with its content.
    default property alias content: flick.flickableData
    property alias content_height: flick.contentHeight
    readonly property alias flickable: flick
    readonly property alias scroll_bar: bar

    clip: true

    Flickable {
        id: flick
        objectName: "list_flickable"
        x: 0
        y: 0
        width: view.width
        height: view.height
        contentWidth: view.width
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        // The bar's position is -contentY; each side follows the other's writes.
        onContentYChanged: {
            if (bar.viewport_y !== -contentY)
                bar.viewport_y = -contentY;
        }
    }

    ListScrollBar {
        id: bar
        objectName: "scroll_bar"
        x: 0
        y: 0
        width: view.width
        height: view.height
        content_height: flick.contentHeight
        visible_height: flick.height
        onViewport_yChanged: {
            if (flick.contentY !== -viewport_y)
                flick.contentY = -viewport_y;
        }
    }
}
