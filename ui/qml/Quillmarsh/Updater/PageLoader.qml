// One page of the update window: built while the window shows its number and freed as it shows another,
// so each showing starts from the current properties; the page's box limits are the window's.
import QtQuick
import Quillmarsh.Ui

Loader {
    required property int number
    required property int shown
    readonly property BoxLayout page_box: item as BoxLayout

    objectName: "page_" + number
    active: shown === number
    visible: active
    Box.stretch: 1
    Box.min_width: page_box ? page_box.minimum_width : 0
    Box.min_height: page_box ? page_box.minimum_height : 0
}
