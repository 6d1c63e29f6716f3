// Environment-variable lookup: the process environment and a fixed map.
#include "logging/environment.hpp"

#include <cstdlib>

namespace qm {

namespace {

// Looks up variables through one interface, backed by the process environment or by a map, and
// returns nothing for an unset name. Text lookups pass the value through a byte-by-byte UTF-8
// check, so a malformed value looks the same as an unset one.
class ProcessEnvironment final : public Environment
{
  public:
    std::optional<std::string> get(const std::string& name) const override
    {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    }
};

} // namespace

const Environment& process_environment()
{
    static const ProcessEnvironment env;
    return env;
}

std::optional<std::string> MapEnvironment::get(const std::string& name) const
{
    auto it = values_.find(name);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only start overlong forms, so they fall to the rejecting branch, as
        // do stray continuation bytes 0x80 to 0xBF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so a sequence cut off by the end is
        // rejected before it is read.
        if (i + extra >= text.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) {
                return false;
            }
            // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 and then 0x20AC.
            code = (code << 6) | (cont & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::optional<std::string> read_env_utf8(const Environment& env, const std::string& name)
{
    auto value = env.get(name);
    if (!value || !is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace qm
