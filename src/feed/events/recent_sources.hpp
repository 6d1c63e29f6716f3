// The feed's senders as a bounded set: the most recent ones up to a cap, the kept ones always.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::feed {

// How many distinct feed senders the program lists (and the listener remembers) at once, the sources
// assigned to a viewer deck or the mixer always among them. A /24 feed subnet has 254 hosts; a real
// show has a handful of gateways, so 64 leaves room for every one while thousands of senders (a
// loopback or /16 listen address, spoofed datagrams) cannot grow the program.
inline constexpr std::size_t kMaxListedSources = 64;

// Senders in the order first seen, each with the last time it was seen. A new sender beyond the cap
// evicts the least recently seen sender that is not kept (assigned); when every listed sender is kept
// the newcomer is not listed. Thread-safe: no (one owner: the processing thread, or one listener run).
class RecentSources
{
  public:
    // Whether a sender must stay listed; an empty function keeps none.
    using Kept = std::function<bool(std::uint32_t source_id)>;

    explicit RecentSources(std::size_t capacity = kMaxListedSources);

    // Notes a datagram of `source_id` (its dotted text `address`, stored with it). True when the
    // listing changed: the sender is new (and listed), perhaps evicting another. A sender already
    // listed only becomes the most recent. Costs one scan of at most `capacity` entries, and never
    // allocates for a sender already listed.
    bool seen(std::uint32_t source_id, std::string_view address, const Kept& kept = {});

    // Forgets a sender (a hand-over that failed, so its next datagram is new again). True when it was
    // listed.
    bool forget(std::uint32_t source_id);

    bool contains(std::uint32_t source_id) const;
    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    // Senders evicted since this set was made.
    std::uint64_t evicted() const { return evicted_; }

    // The listed senders' addresses, in the order first seen.
    std::vector<std::string> addresses() const;
    // The listed senders' ids, in the order first seen.
    std::vector<std::uint32_t> ids() const;

  private:
    struct Entry
    {
        std::uint32_t source_id = 0;
        std::uint64_t last_seen = 0;
        std::string address;
    };

    std::size_t capacity_;
    std::vector<Entry> entries_; // first-seen order, at most capacity_
    std::uint64_t tick_ = 0;
    std::uint64_t evicted_ = 0;
};

} // namespace qm::feed
