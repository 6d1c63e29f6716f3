// Base of every window: the window's style palette drives its background and every role of the toolkit
// palette that the toolkit's controls and dialogs (file dialogs, message boxes) paint with.
import QtQuick
import Quillmarsh.Ui

Window {
    color: WindowGlobals.style_palette.window
    palette.window: WindowGlobals.style_palette.window
    palette.windowText: WindowGlobals.style_palette.window_text
    palette.base: WindowGlobals.style_palette.base
    palette.alternateBase: WindowGlobals.style_palette.alternate_base
    palette.text: WindowGlobals.style_palette.text
    palette.button: WindowGlobals.style_palette.button
    palette.buttonText: WindowGlobals.style_palette.button_text
    palette.highlight: WindowGlobals.style_palette.highlight
    palette.highlightedText: WindowGlobals.style_palette.highlighted_text
    palette.placeholderText: WindowGlobals.style_palette.placeholder_text
    palette.mid: WindowGlobals.style_palette.mid
    palette.light: WindowGlobals.style_palette.light
    palette.midlight: WindowGlobals.style_palette.midlight
    palette.dark: WindowGlobals.style_palette.dark_shade
    palette.shadow: WindowGlobals.style_palette.shadow
}
