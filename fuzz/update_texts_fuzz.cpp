// The updater's texts from a feed: release notes (any bytes) as text, and version strings split and
// compared. Valid UTF-8 in gives valid UTF-8 out with tidy lines; the tokens cover the version exactly; the
// order is antisymmetric and the one the rules give over the tokens. Input: version a, a NUL byte, version b;
// the notes are the whole input.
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

// The order as the rules state it, over the stored tokens (compare_versions skips a common prefix).
VersionOrder reference_order(std::string_view a, std::string_view b)
{
    using qm::updater::TokenKind;
    const auto x = qm::updater::split_version(a);
    const auto y = qm::updater::split_version(b);
    const auto strip = [](std::string_view digits) {
        while (!digits.empty() && digits.front() == '0') {
            digits.remove_prefix(1);
        }
        return digits;
    };
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (x[i].kind != y[i].kind) {
            return x[i].kind < y[i].kind ? VersionOrder::kLess : VersionOrder::kGreater;
        }
        std::string_view p = x[i].text;
        std::string_view q = y[i].text;
        if (x[i].kind == TokenKind::kNumber) {
            p = strip(p);
            q = strip(q);
            if (p.size() != q.size()) {
                return p.size() < q.size() ? VersionOrder::kLess : VersionOrder::kGreater;
            }
        }
        if (p != q) {
            return p < q ? VersionOrder::kLess : VersionOrder::kGreater;
        }
    }
    if (x.size() == y.size()) {
        return VersionOrder::kEqual;
    }
    const bool a_longer = x.size() > y.size();
    const bool text = (a_longer ? x[y.size()] : y[x.size()]).kind == TokenKind::kText;
    return a_longer != text ? VersionOrder::kGreater : VersionOrder::kLess;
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
    check(qm::updater::compare_versions(a, b) == reference_order(a, b));
    return 0;
}
