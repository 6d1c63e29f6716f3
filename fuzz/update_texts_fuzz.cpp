// The updater's texts from a feed: release notes (any bytes) as text, and version strings split and
// compared. Valid UTF-8 in gives valid UTF-8 out with tidy lines; the tokens cover the version exactly; the
// order is antisymmetric. Input: version a, a NUL byte, version b; the notes are the whole input.
#include "fuzz/fuzz_input.hpp"
#include "logging/environment.hpp"
#include "updater/notes.hpp"
#include "updater/version.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using qm::fuzz::check;
using qm::updater::VersionOrder;

namespace {

VersionOrder reversed(VersionOrder order)
{
    return order == VersionOrder::kLess      ? VersionOrder::kGreater
           : order == VersionOrder::kGreater ? VersionOrder::kLess
                                             : VersionOrder::kEqual;
}

void check_tokens(std::string_view version)
{
    std::size_t covered = 0;
    for (const auto& token : qm::updater::split_version(version)) {
        check(!token.text.empty() && token.text.data() == version.data() + covered);
        covered += token.text.size();
    }
    check(covered == version.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string notes = qm::updater::release_notes_to_text(input);
    if (qm::is_valid_utf8(input)) {
        check(qm::is_valid_utf8(notes));
        check(!notes.starts_with('\n') && !notes.ends_with('\n'));
        check(notes.find("\n\n\n") == std::string::npos);
    }

    const auto nul = input.find('\0');
    const auto a = input.substr(0, nul);
    const auto b = nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);
    check_tokens(a);
    check_tokens(b);
    check(qm::updater::compare_versions(a, a) == VersionOrder::kEqual);
    check(qm::updater::compare_versions(a, b) == reversed(qm::updater::compare_versions(b, a)));
    return 0;
}
