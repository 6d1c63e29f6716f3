// The interface scan: filter, order and duplicate removal over the interface seam.
#include "net/link/discovery/interfaces.hpp"

#include "util/message_text.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

namespace qm::link {

namespace {

// Turns the interface source's listing into a sorted list of addresses fit for discovery. A failed
// read or a single name that is not UTF-8 fails the whole scan, so callers get either a complete
// list or an error. Unusable addresses are dropped before sorting, and duplicates are removed
// last.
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
                       interface.index, debug_quoted(interface.name, C1Controls::kVerbatim));
}

std::optional<std::string> utf8_error(std::string_view text)
{
    const auto fault =
        find_utf8_fault(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!fault) {
        return std::nullopt;
    }
    return utf8_fault_text(*fault);
}

Result<std::vector<Ipv4Interface>> scan_ipv4_interfaces(const io::InterfaceSource& source)
{
    const io::InterfaceListing listing = source.read_interfaces();
    if (listing.failure) {
        return make_error(fmt::format("Failed to execute `{}`. Received error code `{}`",
                                      listing.failure->function, listing.failure->code));
    }
    // Checks the listing's names, not just those of addresses that pass the filter, so an
    // interface that would be dropped can still fail the scan.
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
    // The name is not part of the key; entries equal in address and index keep the source's order.
    std::stable_sort(found.begin(), found.end(), [](const Ipv4Interface& a, const Ipv4Interface& b) {
        return std::make_tuple(a.addr.to_uint(), a.index) < std::make_tuple(b.addr.to_uint(), b.index);
    });
    // unique compares names too and only looks at neighbours: for one address and index, names a,
    // a, b shrink to a, b.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

} // namespace qm::link
