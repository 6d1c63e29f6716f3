// The one list of the program's window modules.
#pragma once

#include "controller/program_context.hpp"
#include "windows/window_module.hpp"

#include <memory>

namespace qm::windows {
struct CueEditorContext;
}

namespace qm::app {

// One line per window module, in the order they are made: the main window first (the others link to
// it). The windows that are not modules yet are made after them by the window layer. `cue_editor`: the
// cue editor's handlers' context, which start-up shares with the controller's hooks; null: the cue
// editor's actions do nothing.
windows::WindowModuleList
program_window_modules(const controller::ProgramContext& program,
                       std::shared_ptr<windows::CueEditorContext> cue_editor = nullptr);

} // namespace qm::app
