// The program's script status sink: status lines reach the script editor on the UI thread.
#pragma once

#include "controller/mediator_handlers.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace qm::controller {

// The script editor as the status lines see it. UI thread only.
class ScriptStatusView
{
  public:
    virtual ~ScriptStatusView() = default;
    // The id of the script being edited (4294967295 for the global script).
    virtual std::uint32_t script_id() const = 0;
    // Shows the line; an empty line clears the status.
    virtual void set_last_run_error(const std::string& line) = 0;
};

// The script editor as its openers see it: the window opened on a script (the id as the window keeps it,
// -1 for the global script; `context` and `name` the two parts of its title; the size a hidden window
// opens at; the template shown while no script is stored), and the view its status lines reach.
// UI thread only.
class ScriptEditorOpener
{
  public:
    virtual ~ScriptEditorOpener() = default;
    virtual void open_script(std::int32_t id, const std::string& name, const std::string& context, int width,
                             int height, const std::string& script_template) = 0;
    virtual ScriptStatusView* status_view() = 0;
};

// Called on whatever thread reports: hands (id, line) to the UI loop and returns at once; dropped when
// no loop runs. Coalesced: at most one closure waits on the loop, carrying each script's newest line (a
// line replaced before the loop ran was never on screen), so a script erroring on every beat cannot
// fill the loop's queue. On the UI thread the line goes to the editor `find_editor` gives when it edits
// that id, and is dropped otherwise (also when there is no editor). Never takes the scripting engine
// lock. Thread-safe: yes.
std::function<void(std::uint32_t, std::string)>
make_script_status_sink(UiPoster post_to_ui, std::function<ScriptStatusView*()> find_editor);

} // namespace qm::controller
