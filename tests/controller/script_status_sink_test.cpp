// The program's script status sink: lines go to the UI loop and reach the editor of that script only.
#include "controller/script_status_sink.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace qm::controller {
namespace {

class FakeEditor final : public ScriptStatusView
{
  public:
    std::uint32_t script_id() const override { return id; }
    void set_last_run_error(const std::string& line) override { shown.push_back(line); }

    std::uint32_t id = 0;
    std::vector<std::string> shown;
};

// Closures wait here until the test runs the "UI loop"; a stopped loop refuses them.
struct FakeLoop
{
    UiPoster poster()
    {
        return [this](std::function<void()> closure) -> Result<void> {
            if (!running) {
                return make_error("no event loop");
            }
            queued.push_back(std::move(closure));
            return {};
        };
    }
    void run()
    {
        while (!queued.empty()) {
            auto closure = std::move(queued.front());
            queued.pop_front();
            closure();
        }
    }
    bool running = true;
    std::deque<std::function<void()>> queued;
};

TEST(ScriptStatusSink, LinesReachTheEditorOfThatScriptOnTheUiLoopOnly)
{
    FakeLoop loop;
    FakeEditor editor;
    editor.id = 4294967295U;
    ScriptStatusView* current = nullptr;
    const auto sink = make_script_status_sink(loop.poster(), [&] { return current; });

    sink(4294967295U, "[09:05:03] no editor yet");
    loop.run();
    current = &editor;
    sink(4294967295U, "[09:05:04] in onBeat(): boom");
    sink(7, "[09:05:05] another script");
    EXPECT_TRUE(editor.shown.empty()); // nothing happens before the loop runs
    EXPECT_EQ(loop.queued.size(), 1U) << "one closure for every line until the loop runs";
    loop.run();
    EXPECT_EQ(editor.shown, (std::vector<std::string>{"[09:05:04] in onBeat(): boom"}));
    // A flood of lines for one script: one closure, the newest line shown.
    for (int i = 0; i < 10000; ++i) {
        sink(4294967295U, "[09:05:06] error " + std::to_string(i));
    }
    sink(4294967295U, "");
    EXPECT_EQ(loop.queued.size(), 1U);
    loop.run();
    EXPECT_EQ(editor.shown, (std::vector<std::string>{"[09:05:04] in onBeat(): boom", ""}));

    loop.running = false;
    sink(4294967295U, "dropped");
    EXPECT_TRUE(loop.queued.empty());

    // A sink without a loop or an editor lookup drops everything.
    make_script_status_sink({}, {})(1, "x");
    loop.running = true;
    make_script_status_sink(loop.poster(), {})(1, "x");
    loop.run();
    EXPECT_EQ(editor.shown.size(), 2U);
}

} // namespace
} // namespace qm::controller
