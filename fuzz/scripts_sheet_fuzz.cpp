// The scripts sheet of project.ods as start-up and the script manager read it: the workbook's
// "scripts" sheet read into scripts, which a sheet of their own gives back unchanged, and which, saved
// into the same workbook, read back as they were.
// Input: the file's bytes.
#include "fuzz/fuzz_input.hpp"
#include "scripting/scripts_sheet.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using qm::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = qm::fuzz::input_files().write("project.ods", std::span(data, size));
    const auto scripts = qm::scripting::read_scripts_sheet(path);
    if (!scripts) {
        return 0;
    }
    check(qm::scripting::read_scripts(qm::scripting::make_scripts_sheet(*scripts)) == *scripts);
    if (qm::scripting::write_scripts_sheet(path, *scripts)) {
        const auto again = qm::scripting::read_scripts_sheet(path);
        check(again && *again == *scripts);
    }
    return 0;
}
