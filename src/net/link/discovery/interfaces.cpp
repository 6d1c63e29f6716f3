// The interface scan: filter, order and duplicate removal over the interface seam.
#include "net/link/discovery/interfaces.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <tuple>

namespace qm::link {

namespace {

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

bool in_range(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

bool usable(const io::NetInterface& entry)
{
    const std::uint32_t addr = entry.address.to_uint();
    const unsigned first = addr >> 24;
    return addr != 0xFFFF'FFFFU && first != 127 && addr != 0 && !(first >= 224 && first <= 239) &&
           entry.index != 0;
}

} // namespace

std::string debug_string(const Ipv4Interface& interface)
{
    return fmt::format("Ipv4Interface {{ addr: {}, index: {}, name: {} }}", interface.addr.to_string(),
                       interface.index, quoted(interface.name));
}

std::optional<std::string> utf8_error(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const auto invalid = [](std::size_t at, int length) {
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", length, at);
    };
    const auto incomplete = [](std::size_t at) {
        return fmt::format("incomplete utf-8 byte sequence from index {}", at);
    };
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int width = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (in_range(lead, 0xC2, 0xDF)) {
            width = 2;
        } else if (in_range(lead, 0xE0, 0xEF)) {
            width = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (in_range(lead, 0xF0, 0xF4)) {
            width = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return invalid(i, 1);
        }
        for (int k = 1; k < width; ++k) {
            if (i + static_cast<std::size_t>(k) >= size) {
                return incomplete(i);
            }
            const unsigned char next = bytes[i + static_cast<std::size_t>(k)];
            if (k == 1 ? !in_range(next, low, high) : !in_range(next, 0x80, 0xBF)) {
                return invalid(i, k);
            }
        }
        i += static_cast<std::size_t>(width);
    }
    return std::nullopt;
}

Result<std::vector<Ipv4Interface>> scan_ipv4_interfaces(const io::InterfaceSource& source)
{
    const io::InterfaceListing listing = source.read_interfaces();
    if (listing.failure) {
        return make_error(fmt::format("Failed to execute `{}`. Received error code `{}`",
                                      listing.failure->function, listing.failure->code));
    }
    for (const std::string& name : listing.names) {
        if (auto error = utf8_error(name)) {
            return make_error(fmt::format("Failed to parse bytes into UTF-8 characters. `{}`", *error));
        }
    }
    std::vector<Ipv4Interface> found;
    for (const io::NetInterface& entry : listing.ipv4) {
        if (usable(entry)) {
            found.push_back(Ipv4Interface{entry.address, entry.index, entry.name});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const Ipv4Interface& a, const Ipv4Interface& b) {
        return std::make_tuple(a.addr.to_uint(), a.index) < std::make_tuple(b.addr.to_uint(), b.index);
    });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

} // namespace qm::link
