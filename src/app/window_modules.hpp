// The one list of the program's window modules.
#pragma once

#include "controller/program_context.hpp"
#include "windows/window_module.hpp"

#include <memory>

namespace qm::app {

// One line per window module, in the order they are made: the main window first (the others link to
// it).
windows::WindowModuleList program_window_modules(const controller::ProgramContext& program);

} // namespace qm::app
