// Version strings split into typed pieces and compared piece by piece: numbers by value (of any length),
// a trailing text piece as a pre-release, a trailing number or separator as a later release. Pure.
#pragma once

#include <string_view>
#include <vector>

namespace qm::updater {

// Ordered: text < separator < number.
enum class TokenKind
{
    kText,
    kSeparator,
    kNumber
};

struct VersionToken
{
    TokenKind kind;
    std::string_view text; // a slice of the version string (UTF-8 bytes)

    bool operator==(const VersionToken&) const = default;
};

enum class VersionOrder
{
    kLess,
    kEqual,
    kGreater
};

// Numbers are runs of ASCII digits; every '.' or Unicode white-space character is a separator token of its
// own; everything else runs together as text. None for an empty string. Thread-safe: yes.
std::vector<VersionToken> split_version(std::string_view version);

// `a` compared with `b`. Allocates nothing. Thread-safe: yes.
VersionOrder compare_versions(std::string_view a, std::string_view b);

} // namespace qm::updater
