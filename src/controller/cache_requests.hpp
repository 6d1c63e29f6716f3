// The tracks whose files were asked for again after a broken cache file, so that one is asked for once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace qm::controller {

// A bounded memory of (track key, source address) pairs: the oldest goes once it is full. UI thread only.
class CacheRequestMemory
{
  public:
    static constexpr std::size_t kCapacity = 256;

    // True the first time a pair is seen (and remembers it); false while it is remembered.
    bool first_request(const std::string& key, std::uint32_t source)
    {
        for (const auto& [seen_key, seen_source] : seen_) {
            if (seen_source == source && seen_key == key) {
                return false;
            }
        }
        if (seen_.size() == kCapacity) {
            seen_.pop_front();
        }
        seen_.emplace_back(key, source);
        return true;
    }

  private:
    std::deque<std::pair<std::string, std::uint32_t>> seen_;
};

} // namespace qm::controller
