// MidiMappingWindow: the MIDI mapping window's stand-in until its content is built; its callbacks live on the C++ interface.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    title: "MIDI Mapping"
    width: 600
    height: 500
}
