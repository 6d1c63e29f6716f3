// Base of every window: the window's style palette drives its background and the toolkit palette.
import QtQuick

Window {
    color: style_palette.window
    palette.window: style_palette.window
    palette.windowText: style_palette.window_text
    palette.base: style_palette.base
    palette.alternateBase: style_palette.alternate_base
    palette.text: style_palette.text
    palette.button: style_palette.button
    palette.buttonText: style_palette.button_text
    palette.highlight: style_palette.highlight
    palette.highlightedText: style_palette.highlighted_text
    palette.placeholderText: style_palette.placeholder_text
    palette.mid: style_palette.mid
}
