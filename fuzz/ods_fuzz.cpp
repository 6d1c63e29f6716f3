// A workbook file as the user or the project folder hands it over: the ZIP package, its content.xml
// and the sheets, then a sheet saved into it (see workbook_checks.hpp).
// Input: the file's bytes.
#include "fuzz/fuzz_input.hpp"
#include "fuzz/workbook_checks.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    qm::fuzz::drop_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qm::fuzz::check_workbook_file(qm::fuzz::input_files().write("project.ods", std::span(data, size)));
    return 0;
}
