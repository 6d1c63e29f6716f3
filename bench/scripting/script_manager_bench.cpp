// Reloading every cue script of a show from project.ods (500 cues and a global script, next to a cue
// list of 500 rows), and the share of that spent reading the scripts sheet.
#include "scripting/script_manager.hpp"
#include "scripting/scripts_sheet.hpp"
#include "sheets/workbook_file.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

using namespace qm::scripting;

constexpr std::uint32_t kCues = 500;

// A project folder with the cue list and the scripts; removed when the benchmark ends.
class Project
{
  public:
    Project()
        : dir_(std::filesystem::temp_directory_path() / ("qm-bench-scripts-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(dir_);
        qm::sheets::Sheet cuelist;
        cuelist.name = "cuelist";
        ScriptMap scripts;
        for (std::uint32_t i = 1; i <= kCues; ++i) {
            cuelist.set(i, 0, qm::sheets::Cell::make_text("Track " + std::to_string(i / 10)));
            cuelist.set(i, 5, qm::sheets::Cell::make_float(i));
            scripts[i] = "-- cue " + std::to_string(i) + "\nlocal deck = " + std::to_string(i % 6 + 1) +
                         "\nsendOSC('/cue/' .. deck, " + std::to_string(i) +
                         ", 'go')\nif deck == 3 then setLiveDeck(deck) end\n";
            ids_.push_back(i);
        }
        scripts[qm::kGlobalScriptId] = "function onBeat(deck, beat, bpm) end\nfunction onMeta() end\n";
        (void)qm::sheets::update_workbook_file(
            path(), qm::sheets::WorkbookPolicy::kReplaceUnreadable,
            [&](qm::sheets::WorkbookEditor& e) { e.replace_sheet(cuelist); });
        (void)write_scripts_sheet(path(), scripts);
    }
    ~Project()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path path() const { return dir_ / "project.ods"; }
    const std::vector<std::uint32_t>& ids() const { return ids_; }

  private:
    std::filesystem::path dir_;
    std::vector<std::uint32_t> ids_;
};

void BM_LoadAllCueScripts(benchmark::State& state)
{
    const Project project;
    LuaEngineParts parts;
    parts.project_path = project.path();
    auto handle = create_lua_engine(std::move(parts));
    if (!handle) {
        state.SkipWithError(handle.error().c_str());
        return;
    }
    auto& commands = *(*handle)->commands;
    for (auto _ : state) {
        post_load_all_scripts(commands, project.ids());
        // Answered once the reload is done.
        if (!request_script_validation(commands, "", std::chrono::seconds(30)).valid) {
            state.SkipWithError("no answer from the script manager");
            break;
        }
    }
    state.counters["compiled"] = static_cast<double>((*handle)->engine->hash_by_cue.size());
}
BENCHMARK(BM_LoadAllCueScripts)->Unit(benchmark::kMillisecond);

// The part of the reload that reads and parses the workbook.
void BM_ReadScriptsSheet(benchmark::State& state)
{
    const Project project;
    for (auto _ : state) {
        auto scripts = read_scripts_sheet(project.path());
        benchmark::DoNotOptimize(scripts);
    }
}
BENCHMARK(BM_ReadScriptsSheet)->Unit(benchmark::kMillisecond);

} // namespace
