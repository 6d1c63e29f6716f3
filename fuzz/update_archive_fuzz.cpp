// Gzip tar bytes through the update's archive rules: one program (an entry whose content starts with an
// ELF header) or a message, never a fault and never a file written: the rules run in an empty folder of
// their own, which stays empty.
#include "fuzz/fuzz_input.hpp"
#include "updater/install.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

using qm::fuzz::check;

namespace {

std::filesystem::path& folder()
{
    static std::filesystem::path path;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    char name[] = "/tmp/qm-fuzz-update-archive-XXXXXX";
    if (::mkdtemp(name) == nullptr || ::chdir(name) != 0) {
        std::abort();
    }
    folder() = name;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto chosen = qm::updater::choose_archive_program(input);
    if (chosen) {
        check(chosen->content.size() >= 4 && chosen->content.starts_with("\x7f"
                                                                         "ELF"));
    } else {
        check(chosen.error().starts_with("couldn't read the update archive: ") ||
              chosen.error() == "the update archive doesn't contain an AppImage");
    }
    check(std::filesystem::is_empty(folder()));
    return 0;
}
