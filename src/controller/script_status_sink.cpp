// Status lines posted to the UI thread and shown by the editor of that script.
#include "controller/script_status_sink.hpp"

#include <utility>

namespace qm::controller {

std::function<void(std::uint32_t, std::string)>
make_script_status_sink(UiPoster post_to_ui, std::function<ScriptStatusView*()> find_editor)
{
    return [post = std::move(post_to_ui), find = std::move(find_editor)](std::uint32_t id, std::string line) {
        if (!post) {
            return;
        }
        (void)post([find, id, line = std::move(line)] {
            ScriptStatusView* editor = find ? find() : nullptr;
            if (editor != nullptr && editor->script_id() == id) {
                editor->set_last_run_error(line);
            }
        });
    };
}

} // namespace qm::controller
