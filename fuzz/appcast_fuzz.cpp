// The update feed through its reader: an offer, none or an error, never a fault. An offer is one of the
// items read, newer than the version the input's first line names.
// Input: the running version, a line break, then the feed's text.
#include "fuzz/fuzz_input.hpp"
#include "updater/appcast.hpp"
#include "updater/version.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

using qm::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const auto version = input.substr(0, newline == std::string_view::npos ? 0 : newline);
    const auto feed = newline == std::string_view::npos ? input : input.substr(newline + 1);
    const auto items = qm::updater::parse_appcast(feed);
    if (!items) {
        check(!items.error().empty());
        return 0;
    }
    const auto offer = qm::updater::choose_offer(*items, version, std::nullopt);
    if (offer) {
        check(std::find(items->begin(), items->end(), *offer) != items->end());
        check(qm::updater::compare_versions(offer->version, version) == qm::updater::VersionOrder::kGreater);
    }
    return 0;
}
