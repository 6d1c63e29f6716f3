// The update feed: a Sparkle appcast (RSS 2.0 with elements and attributes in the Sparkle namespace) read
// into its usable items, and the choice of the offer among them. Pure; no logging.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pugi {
class xml_node;
}

namespace qm::updater {

// The namespace name the Sparkle appcast format defines; compared byte for byte, whatever the prefix.
inline constexpr std::string_view kSparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// One usable feed item.
struct AppcastItem
{
    std::string title;
    std::string version;
    std::string display_version;
    std::string url;
    std::optional<std::string> ed_signature;
    std::optional<std::string> release_notes_link;
    std::optional<std::string> description;
    std::optional<std::string> link; // the item's, else the channel's
    std::uint64_t length = 0;        // 0: the feed gives no size

    bool operator==(const AppcastItem&) const = default;
};

// The helper's record of the offered item and the staged download, shared by its threads.
// Thread-safe: yes (every access under `mutex`, held briefly).
struct UpdateSession
{
    std::mutex mutex;
    std::optional<AppcastItem> offer;
    std::optional<std::string> staged_path;
};

// The usable items of a feed in document order, or "the update feed isn't valid XML: {}" (a document type
// declaration counts as invalid) / "the update feed has no <channel>". Thread-safe: yes.
Result<std::vector<AppcastItem>> parse_appcast(std::string_view xml);

// The newest item whose version is newer than `app_version` (of equal versions the later one), or nothing;
// nothing too when `skipped_version` equals that item's version byte for byte. Thread-safe: yes.
std::optional<AppcastItem> choose_offer(const std::vector<AppcastItem>& items, std::string_view app_version,
                                        const std::optional<std::string>& skipped_version);

// The value of the element's first attribute in the Sparkle namespace with this local name (attributes
// without a prefix have no namespace). Thread-safe: yes.
std::optional<std::string> sparkle_attribute(const pugi::xml_node& element, std::string_view local_name);

} // namespace qm::updater
