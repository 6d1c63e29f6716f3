// The tracks whose files were asked for again after a broken cache file, so that an arrival asks once,
// and the tracks whose files were removed, so that loading one of them asks for what is still missing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace qm::controller {

// Bounded memories: the oldest entry goes once one is full. UI thread only.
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
        remember(seen_, std::pair{key, source});
        return true;
    }

    // A cache file of the track was found broken and removed.
    void note_removed(const std::string& key)
    {
        if (!was_removed(key)) {
            remember(removed_, key);
        }
    }

    [[nodiscard]] bool was_removed(const std::string& key) const
    {
        return std::find(removed_.begin(), removed_.end(), key) != removed_.end();
    }

  private:
    template <class T> static void remember(std::deque<T>& memory, T entry)
    {
        if (memory.size() == kCapacity) {
            memory.pop_front();
        }
        memory.push_back(std::move(entry));
    }

    std::deque<std::pair<std::string, std::uint32_t>> seen_;
    std::deque<std::string> removed_;
};

} // namespace qm::controller
