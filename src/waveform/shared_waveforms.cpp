// The process-wide copies of the tracks' waveforms: read, compare with the held copy, parse on a miss.
#include "waveform/shared_waveforms.hpp"

#include <functional>
#include <string_view>
#include <utility>

namespace qm::waveform {

SharedWaveforms& SharedWaveforms::process()
{
    static SharedWaveforms shared;
    return shared;
}

SharedWaveformRead SharedWaveforms::load(const std::filesystem::path& path)
{
    SharedWaveformRead out;
    auto bytes = read_whole_file(path);
    if (!bytes) {
        out.error = bytes.error();
        out.unreadable = true;
        return out;
    }
    // The bytes decide, not the file's times: a file rewritten within one clock tick is still new.
    const std::size_t size = bytes->size();
    const std::size_t hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const std::string name = path.string();
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(name);
        if (found != entries_.end() && found->second.size == size && found->second.hash == hash) {
            if (auto held = found->second.waveform.lock()) {
                out.waveform = std::move(held);
                return out;
            }
        }
    }
    auto parsed = parse_rwf(*bytes);
    bytes->clear();
    bytes->shrink_to_fit();
    if (!parsed) {
        out.error = parsed.error();
        return out;
    }
    auto waveform = std::make_shared<const WaveformData>(std::move(parsed.value()));
    std::lock_guard lock(mutex_);
    // Entries of copies no one holds any more go: the map stays as small as the tracks shown.
    std::erase_if(entries_, [](const auto& entry) { return entry.second.waveform.expired(); });
    entries_[name] = Entry{size, hash, waveform};
    out.waveform = std::move(waveform);
    return out;
}

std::size_t SharedWaveforms::held() const
{
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [name, entry] : entries_) {
        count += entry.waveform.expired() ? 0 : 1;
    }
    return count;
}

} // namespace qm::waveform
