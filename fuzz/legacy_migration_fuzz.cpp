// The legacy files start-up moves into project.ods while there is none: cuelist.csv, setlist.csv and
// scripts/script_<id>.lua of the configuration folder. Whatever they hold, the project.ods written
// reads back, with the cue list the migration holds.
// Input: length-prefixed records (fuzz_input.hpp): cuelist.csv, setlist.csv, then one script file
// each (script_0.lua, script_1.lua, ...); a record left out leaves its file out.
#include "fuzz/fuzz_input.hpp"
#include "project/cue_sheet.hpp"
#include "project/project_transfer.hpp"
#include "project/setlist.hpp"
#include "sheets/ods.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

using qm::fuzz::check;

namespace {

constexpr std::size_t kMaxScripts = 8;

std::size_t cue_count(const qm::project::CueList& list)
{
    std::size_t count = 0;
    list.for_each_track([&](const std::string&, const auto& cues) { count += cues.size(); });
    return count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    qm::fuzz::drop_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    const fs::path config = qm::fuzz::input_files().folder() / "config";
    std::error_code ignored;
    fs::remove_all(config, ignored);
    fs::create_directories(config / "scripts");

    std::size_t record = 0;
    qm::fuzz::for_each_datagram(std::span(data, size), [&](std::span<const std::uint8_t> bytes) {
        const fs::path file = record == 0 ? config / "cuelist.csv"
                              : record == 1
                                  ? config / "setlist.csv"
                                  : config / "scripts" / ("script_" + std::to_string(record - 2) + ".lua");
        if (record < 2 + kMaxScripts) {
            qm::fuzz::input_files().write(fs::relative(file, qm::fuzz::input_files().folder()).string(),
                                          bytes);
        }
        ++record;
    });

    qm::project::SharedCueList cue_list;
    qm::project::SharedSetlist setlist;
    qm::project::migrate_legacy_storage(config, cue_list, setlist);

    const fs::path workbook = config / "project.ods";
    if (fs::exists(workbook)) {
        check(qm::sheets::read_workbook_file(workbook).has_value());
        if (cue_count(cue_list.manager) > 0) {
            check(cue_count(qm::project::load_cuelist_sheet(workbook)) == cue_count(cue_list.manager));
        }
    }
    return 0;
}
