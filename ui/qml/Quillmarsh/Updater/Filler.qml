// An empty cell that takes the room its box leaves over.
import QtQuick
import Quillmarsh.Ui

Item {
    Box.min_width: 0
    Box.preferred_width: 0
    Box.min_height: 0
    Box.preferred_height: 0
    Box.stretch: 1
}
