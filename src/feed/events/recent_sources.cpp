// The bounded set of recent feed senders.
#include "feed/events/recent_sources.hpp"

#include <algorithm>
#include <limits>

namespace qm::feed {

// Keeps a capped list of feed senders in first-seen order, using a counter as its clock. A call to
// seen() stamps a listed sender or appends a new one, first evicting the lowest stamp that may go
// when the list is full. A sender dropped by eviction or forget() counts as new at its next
// datagram. Lookups are linear scans, which the cap keeps short.
RecentSources::RecentSources(std::size_t capacity) : capacity_(capacity)
{
    entries_.reserve(capacity_);
}

bool RecentSources::seen(std::uint32_t source_id, std::string_view address, const Kept& kept)
{
    ++tick_;
    for (Entry& entry : entries_) {
        if (entry.source_id == source_id) {
            entry.last_seen = tick_;
            return false;
        }
    }
    // With no capacity nobody is ever listed, so nothing can change.
    if (capacity_ == 0) {
        return false;
    }
    if (entries_.size() >= capacity_) {
        // The least recently seen sender that may go.
        auto oldest = entries_.end();
        std::uint64_t oldest_seen = std::numeric_limits<std::uint64_t>::max();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            // With stamps 5, 2 and 9 and the sender at 2 kept, the one at 5 goes. The callback is
            // asked only about entries older than the best candidate so far.
            if (it->last_seen < oldest_seen && !(kept && kept(it->source_id))) {
                oldest = it;
                oldest_seen = it->last_seen;
            }
        }
        if (oldest == entries_.end()) {
            return false; // every listed sender is kept
        }
        // Erasing shifts the later entries down, which preserves first-seen order; a swap with the
        // last entry would not.
        entries_.erase(oldest);
        ++evicted_;
    }
    entries_.push_back(Entry{source_id, tick_, std::string(address)});
    return true;
}

bool RecentSources::forget(std::uint32_t source_id)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [source_id](const Entry& entry) { return entry.source_id == source_id; });
    if (it == entries_.end()) {
        return false;
    }
    entries_.erase(it);
    return true;
}

bool RecentSources::contains(std::uint32_t source_id) const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [source_id](const Entry& entry) { return entry.source_id == source_id; });
}

std::vector<std::string> RecentSources::addresses() const
{
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        out.push_back(entry.address);
    }
    return out;
}

std::vector<std::uint32_t> RecentSources::ids() const
{
    std::vector<std::uint32_t> out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        out.push_back(entry.source_id);
    }
    return out;
}

} // namespace qm::feed
