// Status lines posted to the UI thread and shown by the editor of that script.
#include "controller/script_status_sink.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace qm::controller {

namespace {

// The newest line of each script waiting for the UI, and whether a closure to show them is queued.
struct PendingLines
{
    std::mutex mutex;
    std::map<std::uint32_t, std::string> newest;
    bool queued = false;
};

} // namespace

std::function<void(std::uint32_t, std::string)>
make_script_status_sink(UiPoster post_to_ui, std::function<ScriptStatusView*()> find_editor)
{
    auto pending = std::make_shared<PendingLines>();
    return [post = std::move(post_to_ui), find = std::move(find_editor), pending](std::uint32_t id,
                                                                                  std::string line) {
        if (!post) {
            return;
        }
        {
            std::lock_guard lock(pending->mutex);
            pending->newest[id] = std::move(line);
            if (std::exchange(pending->queued, true)) {
                return; // the queued closure will show this line instead of the one it replaced
            }
        }
        const auto posted = post([find, pending] {
            std::map<std::uint32_t, std::string> lines;
            {
                std::lock_guard lock(pending->mutex);
                lines.swap(pending->newest);
                pending->queued = false;
            }
            ScriptStatusView* editor = find ? find() : nullptr;
            if (editor == nullptr) {
                return;
            }
            if (const auto it = lines.find(editor->script_id()); it != lines.end()) {
                editor->set_last_run_error(it->second);
            }
        });
        if (!posted) {
            std::lock_guard lock(pending->mutex);
            pending->newest.clear();
            pending->queued = false;
        }
    };
}

} // namespace qm::controller
