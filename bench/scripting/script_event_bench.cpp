// Beat events through the script event thread to an onBeat that sends one OSC message, and the
// highlighting of a long script.
#include "feed/processing/live_deck_state.hpp"
#include "scripting/lua_highlighter.hpp"
#include "scripting/script_event_channel.hpp"
#include "scripting/scripting_engine.hpp"

#include <benchmark/benchmark.h>

#include <lua5.4/lua.h>

#include <atomic>
#include <thread>

namespace {

// Counts the commands and drops them, as a network thread that keeps up would.
class CountingSender final : public qm::NetCommandSender
{
  public:
    std::optional<qm::NetCommand> post(qm::NetCommand command) override
    {
        benchmark::DoNotOptimize(command);
        // The release pairs with the acquire load in the benchmark's wait loop, which watches this
        // count from another thread.
        posted.fetch_add(1, std::memory_order_release);
        return std::nullopt;
    }
    std::atomic<std::int64_t> posted{0};
};

class NoMediator final : public qm::MediatorSender
{
  public:
    std::optional<qm::MediatorMessage> post(qm::MediatorMessage) override { return std::nullopt; }
};

// Events per second from posting to the handler's send; each iteration posts a batch and waits for
// its last send.
void BM_BeatEventsThroughTheThread(benchmark::State& state)
{
    // Large enough that the wait at the end of a batch is shared by many events.
    constexpr int kBatch = 1000;
    auto net = std::make_shared<CountingSender>();
    qm::scripting::LuaEngineParts parts;
    parts.network = net;
    parts.mediator = std::make_shared<NoMediator>();
    parts.live = std::make_shared<qm::feed::LiveDeckState>();
    auto handle = qm::scripting::create_lua_engine(std::move(parts)).value();
    {
        // The block ends the lock before the first beat is posted, so this thread does not hold
        // the state while it waits for onBeat to run on the script event thread.
        auto& lua = *handle->engine->lua;
        const auto held = lua.lock();
        // Exactly one sendOSC per beat, because the wait loop counts one posted command for each
        // event.
        if (!lua.run("function onBeat(deck, beat, bpm) sendOSC('/beat', beat) end", "bench", 0,
                     qm::scripting::kLoadBudget)) {
            state.SkipWithError("onBeat did not compile");
            return;
        }
    }
    qm::scripting::ScriptEventChannel channel(handle->events);
    // A running total, since the sender's count is never reset: the third iteration waits for
    // 3000.
    std::int64_t expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            // Spreads the batch evenly over decks 1 to 4, 250 beats each.
            channel.post_beat(128.0, static_cast<std::uint8_t>(i % 4 + 1), 1);
        }
        expected += kBatch;
        // Without this wait an iteration would time only the posting, and the backlog would grow
        // from one to the next.
        while (net->posted.load(std::memory_order_acquire) < expected) {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// Real time, because the handlers run on another thread, whose work the CPU time of this one would
// leave out.
BENCHMARK(BM_BeatEventsThroughTheThread)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each pass adds 8 lines after a 2-line head, so 2000 gives 250 handlers and 2002 lines; a
// remainder below 8 is dropped. The body mixes comments, hexadecimal and exponent numbers, all
// three string forms and the // operator, to take the highlighter through many token kinds.
std::string long_script(int lines)
{
    std::string source = "-- a long global script\nlocal count = 0\n";
    for (int i = 0; i < lines / 8; ++i) {
        source += "function onBeat(deck, beat, bpm) -- handler " + std::to_string(i) + "\n";
        source += "  if beat == 1 and bpm > 120.5 then\n";
        source += "    resolume.triggerClip(deck, " + std::to_string(i % 9 + 1) + ")\n";
        source += "  elseif beat == 0x3 then\n";
        source += "    sendOSC(\"/beat/\" .. beat, bpm * 1e0, 'x')\n";
        source += "  end\n";
        source += "  count = count + #[[two]] // 2\n";
        source += "end\n";
    }
    return source;
}

// Receives the finished text and throws it away, so the timing has no display work in it.
class DiscardingView final : public qm::scripting::LuaHighlightView
{
  public:
    void set_highlighted_source(std::string rich_text) override { benchmark::DoNotOptimize(rich_text); }
    std::string highlighted_source() const override { return {}; }
};

void BM_HighlightLuaScript(benchmark::State& state)
{
    const std::string source = long_script(static_cast<int>(state.range(0)));
    // This pointer owns the view for the whole loop; the highlighter is given only a weak one.
    auto view = std::make_shared<DiscardingView>();
    const std::weak_ptr<qm::scripting::LuaHighlightView> weak = view;
    for (auto _ : state) {
        qm::scripting::highlight_lua_source(weak, source);
    }
    // Counts bytes of Lua source read, not of the rich text produced.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_HighlightLuaScript)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
