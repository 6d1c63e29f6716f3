// The process-wide copies of the tracks' waveforms: one parsed .rwf file per track, shared by every
// view that shows it and freed when the last of them lets go.
#pragma once

#include "waveform/cache_files.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qm::waveform {

// What reading one waveform file gave.
struct SharedWaveformRead
{
    std::shared_ptr<const WaveformData> waveform; // none on failure
    std::string error;
    bool unreadable = false; // the file could not be read (rather than failing its checks)
};

// The parsed waveform files, by path. A file whose bytes are the same as when it was last read gives
// the copy held then, as long as any view still holds it; a changed file, another path or a copy no
// one holds any more is read and parsed afresh. The entries are weak: the copies belong to the
// renderers that show them. Thread-safe: yes (the windows' UI thread, later the NDI thread).
class SharedWaveforms
{
  public:
    // The one the program's managers share.
    static SharedWaveforms& process();

    // Reads the file and returns the shared copy of what it holds: the file system's error (unreadable),
    // or the checks' error of parse_rwf.
    SharedWaveformRead load(const std::filesystem::path& path);

    // Copies some view still holds.
    std::size_t held() const;

  private:
    struct Entry
    {
        std::size_t size = 0;
        std::size_t hash = 0;
        std::weak_ptr<const WaveformData> waveform;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

} // namespace qm::waveform
