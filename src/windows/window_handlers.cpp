// The opening of a cue's script, and the recording stand-in of the window handlers.
#include "windows/window_handlers.hpp"

#include <fmt/format.h>

#include <utility>

namespace qm::windows {

// Supplies the text a new cue script starts from, opens the script editor on a cue with it, and
// writes handler calls as text. The QM_WINDOW_HANDLERS list expands here into the recorder's
// member functions: each turns its arguments into strings through the arg_text overload for their
// type, and call_text joins them into one entry of `calls`.
const char* const kCueScriptTemplate = R"(
-- Example Lua script for Quillmarsh Viewer
-- This script runs when its cue fires. Remove what you do not need.

-- Send an OSC message to the OSC output's destination
sendOSC("/example/address", 1, 2, 3)

-- Send an OSC message to a given host and port
sendOSCDest("127.0.0.1", 9000, "/example", 1, 2, 3)

-- Set an Art-Net channel: universe, channel, value
sendArtnet(1, 0, 255)

-- Send a UDP datagram: host, port, text
sendUDP("127.0.0.1", 9100, "PLAY\r\n")

-- A UDP datagram from a table of bytes
-- sendUDP("127.0.0.1", 9100, {0x50, 0x4C, 0x41, 0x59})

-- Send a MIDI note: channel, note, velocity
sendMidiNote(1, 60, 127)

-- Send a MIDI control change: channel, controller, value
sendMidiCC(1, 1, 127)

-- Make deck 1 the live deck
setLiveDeck(1)

-- Follow deck 2 with timecode B
setTimecodeBDeck(2)

-- sACN: a universe keeps being sent every second until stopSACN
-- sendSACN(1, 1, 255)
-- sendSACNFrame(1, {255, 128, 0})
-- setSACNDestination(1, "192.168.1.50")
-- stopSACN(1)

-- Resolume
-- resolume.setTarget("127.0.0.1", 7000)
-- resolume.triggerClip(1, 1)

-- disguise
-- disguise.setTarget("127.0.0.1", 7401)
-- disguise.play()

-- grandMA3
-- ma.setTarget("127.0.0.1", 8000, "/gma3/cmd")
-- ma.go(1)
-- ma.gotoCue(1, 5)
)";

void open_cue_script_editor(WindowHandlers& handlers, const QString& track, int cue_id, const QString& label)
{
    // Zero passes as an id. The global script editor calls show_script_editor itself with -1, so
    // it does not meet this check.
    if (cue_id < 0) {
        return;
    }
    handlers.show_script_editor(cue_id, label, track, 700, 500, QString::fromUtf8(kCueScriptTemplate));
}

std::string call_text(const char* name, const std::vector<std::string>& args)
{
    std::string text = std::string(name) + "(";
    // The comma goes before every argument but the first: {"3", "0.5"} gives "name(3,0.5)", and an
    // empty list gives "name()".
    for (std::size_t i = 0; i < args.size(); ++i) {
        text += (i > 0 ? "," : "") + args[i];
    }
    return text + ")";
}

std::string arg_text(int value)
{
    return std::to_string(value);
}
std::string arg_text(double value)
{
    // fmt writes the shortest text that reads back as the same value: 0.1 gives "0.1", where
    // std::to_string would give "0.100000".
    return fmt::format("{}", value);
}
std::string arg_text(bool value)
{
    return value ? "true" : "false";
}
std::string arg_text(const QString& value)
{
    return value.toStdString();
}

namespace {

template <class... Args> std::vector<std::string> arg_texts(const Args&... args)
{
    return {arg_text(args)...};
}

} // namespace

// `args` arrives with its own parentheses, so `arg_texts args` becomes a call such as
// arg_texts(key, value). An entry added to the list needs an arg_text overload for each argument
// type.
#define QM_DEFINE_RECORDED_HANDLER(name, params, args)                                                       \
    void RecordingWindowHandlers::name params                                                                \
    {                                                                                                        \
        calls.push_back(call_text(#name, arg_texts args));                                                   \
    }
QM_WINDOW_HANDLERS(QM_DEFINE_RECORDED_HANDLER)
#undef QM_DEFINE_RECORDED_HANDLER

} // namespace qm::windows
