// The NML playlist import: a .nml file read by the strict XML reader into its records, its first
// playlist looked up in its collection, as the setlist import reads it; and an attribute's text
// decoded on its own.
// Input: the file's bytes.
#include "fuzz/fuzz_input.hpp"
#include "project/nml/nml_reader.hpp"
#include "project/setlist_sheet.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    qm::fuzz::drop_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const auto path = qm::fuzz::input_files().write("playlist.nml", bytes);
    (void)qm::project::read_setlist_file(path, 25.0);
    (void)qm::project::nml::decode_xml_text(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
