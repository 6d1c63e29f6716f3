// The scripts' status lines, shared by both scripting threads.
#pragma once

namespace qm::scripting {

// Created empty with the engine; the last status line per script id and the status sink join it with
// the script manager's work. Thread-safe: yes.
class ScriptState
{
};

} // namespace qm::scripting
