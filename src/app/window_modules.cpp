// The program's window modules.
#include "app/window_modules.hpp"

#include "windows/actions/actions_window.hpp"
#include "windows/chat/chat_window.hpp"
#include "windows/control/control_window.hpp"
#include "windows/cue/cue_window.hpp"
#include "windows/cue_editor/cue_editor_window.hpp"
#include "windows/cue_list/cue_list_window.hpp"
#include "windows/deck/deck_windows.hpp"
#include "windows/feedback/feedback_window.hpp"
#include "windows/main/main_window_module.hpp"
#include "windows/midi_mapping/midi_mapping_window.hpp"
#include "windows/monitor/monitor_window.hpp"
#include "windows/script_editor/script_editor_window.hpp"
#include "windows/setlist/setlist_window.hpp"
#include "windows/settings/settings_window.hpp"
#include "windows/timecode/timecode_windows.hpp"

#include <utility>

namespace qm::app {

// Builds the program's window modules by calling one factory for each and returning the results as
// a single list. The entries of a braced list are evaluated from left to right, so the order of
// the lines is both the order in which the factories run and the order of the list. Factories that
// need the program's shared parts are given the same context; the others take no argument.
windows::WindowModuleList program_window_modules(const controller::ProgramContext& program)
{
    // A new module goes after the main window's line; putting it first would have it made before
    // the window the others link to.
    return {
        windows::make_main_window_module(program),
        windows::make_deck_windows_module(program),
        windows::make_monitor_window_module(),
        windows::make_control_window_module(program),
        windows::make_settings_window_module(program),
        windows::make_cue_list_window_module(program),
        windows::make_setlist_window_module(program), // one module a line, in the order they are made
        windows::make_cue_window_module(),
        windows::make_cue_editor_window_module(program),
        windows::make_actions_window_module(program),
        windows::make_chat_window_module(program),
        windows::make_feedback_window_module(program),
        windows::make_script_editor_window_module(program),
        windows::make_midi_mapping_window_module(program),
        windows::make_timecode_windows_module(program),
    };
}

} // namespace qm::app
