// A workbook's content.xml, in a well-formed package: the XML, its tables, rows, cells, repeats and
// texts, then a sheet saved into it (see workbook_checks.hpp). The package is built around the input
// so that every run reaches the XML.
// Input: the bytes of content.xml.
#include "fuzz/fuzz_input.hpp"
#include "fuzz/workbook_checks.hpp"
#include "sheets/ods_content.hpp"
#include "sheets/zip_package.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    qm::fuzz::drop_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qm::sheets::ZipBuilder builder;
    if (!builder.add("mimetype", std::string(qm::sheets::kOdsMimetype), true) ||
        !builder.add("content.xml", std::string(reinterpret_cast<const char*>(data), size), true)) {
        return 0;
    }
    auto package = builder.finish();
    if (!package) {
        return 0;
    }
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(package->data()), package->size());
    qm::fuzz::check_workbook_file(qm::fuzz::input_files().write("project.ods", bytes));
    return 0;
}
