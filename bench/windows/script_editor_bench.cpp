// The script editor's costs on long scripts: the highlighter's three steps (tokens, markup, rich text) and
// a keystroke's compile check through the real script manager, from `text_edited` until the window's
// compile state is written.
#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "scripting/lua_highlighter.hpp"
#include "scripting/scripting_engine.hpp"
#include "support/files.hpp"
#include "windows/script_editor/script_editor_handlers.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Builds a Lua script from two header lines and rounds of eight, so `lines` is rounded down to a
// multiple of eight and two are added: 10000 gives 1250 rounds and 10002 lines, and anything under
// 8 gives the header alone. The text must stay valid Lua, since the keystroke benchmark fails when
// it does not compile.
std::string long_script(int lines)
{
    std::string source = "-- a long global script\nlocal count = 0\n";
    for (int i = 0; i < lines / 8; ++i) {
        // Each round defines the same global function again; the number sits in a trailing
        // comment, so it varies the text and adds a comment token without changing the code.
        source += "function onBeat(deck, beat, bpm) -- handler " + std::to_string(i) + "\n";
        source += "    if beat == 1 and bpm > 120.5 then\n";
        // The clip number cycles through 1 to 9 (i = 8 gives 9, i = 9 gives 1), so it stays one
        // digit wide.
        source += "        resolume.triggerClip(deck, " + std::to_string(i % 9 + 1) + ")\n";
        source += "    elseif beat == 0x3 then\n";
        source += "        sendOSC(\"/beat/\" .. beat, bpm * 1e0, 'x')\n";
        source += "    end\n";
        // A long-bracket string under the length operator, then floor division, which needs Lua
        // 5.3 or later: 3 // 2 adds 1 to the count.
        source += "    count = count + #[[two]] // 2\n";
        source += "end\n";
    }
    return source;
}

void BM_ScriptEditorTokens(benchmark::State& state)
{
    // Built ahead of the loop, so that only the tokenizing is timed.
    const std::string source = long_script(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::scripting::tokenize_lua(source));
    }
}
BENCHMARK(BM_ScriptEditorTokens)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ScriptEditorMarkup(benchmark::State& state)
{
    const std::string source = long_script(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::scripting::lua_highlight_markup(source));
    }
}
BENCHMARK(BM_ScriptEditorMarkup)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ScriptEditorRichText(benchmark::State& state)
{
    // The markup is made once, outside the timing, which leaves only its conversion to rich text
    // in the figure.
    const std::string markup =
        qm::scripting::lua_highlight_markup(long_script(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::scripting::markup_to_rich_text(markup));
    }
}
BENCHMARK(BM_ScriptEditorRichText)->Arg(10000)->Unit(benchmark::kMillisecond);

// The window's compile state, and nothing else, as the keystroke's handler writes it.
class StateOnlyEditor final : public qm::windows::ScriptEditorView
{
  public:
    std::uint32_t script_id() const override { return qm::kGlobalScriptId; }
    void set_last_run_error(const std::string&) override {}
    bool is_visible() const override { return true; }
    std::string script_name() const override { return {}; }
    std::string editor_text() const override { return {}; }
    void set_script_id(std::uint32_t) override {}
    void set_script_name(const std::string&) override {}
    void set_script_context(const std::string&) override {}
    void set_script_source(const std::string&) override {}
    void set_editor_text(const std::string&) override {}
    void set_placeholder_text(const std::string&) override {}
    void set_compile_state(bool ok, const std::string& error) override
    {
        // Each check overwrites the last verdict; the error text is not kept.
        compile_ok = ok;
        benchmark::DoNotOptimize(error);
    }
    void place_cursor(std::size_t) override {}
    void raise_text_edited(const std::string&) override {}
    void highlight(std::string_view) override {}
    void show_sized(int, int) override {}
    void bring_forward() override {}
    void hide() override {}
    // False until a check reports success, so a state that was never written also counts as a
    // failure.
    bool compile_ok = false;
};

void BM_ScriptEditorKeystroke(benchmark::State& state)
{
    // Declared before the engine's handle and so destroyed after it: the folder outlasts the
    // engine whose project path lies in it.
    qm::test::TempDir dir;
    qm::scripting::LuaEngineParts parts;
    parts.network = std::make_shared<qm::testing::RecordingNetSender>();
    parts.mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
    parts.live = std::make_shared<qm::feed::LiveDeckState>();
    parts.project_path = dir.path() / "project.ods";
    auto handle = qm::scripting::create_lua_engine(std::move(parts));
    if (!handle) {
        state.SkipWithError(handle.error().c_str());
        return;
    }
    const qm::windows::ScriptEditorContext context{handle.value()->commands, handle.value()->state};
    const std::string source = long_script(static_cast<int>(state.range(0)));
    StateOnlyEditor editor;
    for (auto _ : state) {
        // Every iteration checks the same full text, and the verdict is expected in `editor` by
        // the time the last call returns.
        qm::windows::check_edited_script(context, &editor, source);
    }
    // Lua stops compiling at the first syntax error, so a rejected script would yield a time for
    // only part of the text.
    if (!editor.compile_ok) {
        state.SkipWithError("the script did not compile");
    }
}
BENCHMARK(BM_ScriptEditorKeystroke)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
