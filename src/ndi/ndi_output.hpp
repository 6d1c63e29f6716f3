// The NDI output: what restart sets and what the controller loads into it.
#pragma once

#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <string>

namespace qm::ndi {

// Exists only once the main window's set-up has started it. Each call queues a command for the NDI
// thread: the four settings wait a bounded time for room, the per-track ones are dropped when the
// queue is full. Thread-safe: yes.
class NdiOutput
{
  public:
    virtual ~NdiOutput() = default;
    virtual void set_enabled(bool enabled) = 0;
    virtual void set_frame_rate(double frames_per_second) = 0;
    virtual void set_full_ui(bool full_ui) = 0;
    virtual void set_window_seconds(double seconds) = 0;
    virtual void load_waveform(std::size_t deck, const std::string& key) = 0;
    virtual void load_beatgrid(std::size_t deck, const std::string& key) = 0;
    virtual void set_track_text(std::size_t deck, const std::string& title, const std::string& artist) = 0;
    virtual void try_load_cues(std::size_t deck, const std::string& key) = 0;
    // Asks the output to end without waiting for it: later calls are dropped, and its release then
    // waits only for what is left of its end.
    virtual void begin_stop() {}
};

// The NDI output slot: one per program, shared by the main window's set-up (which fills it), the
// service restart and the controller; `output` is empty until the output starts. Post under the read
// lock; store under the write lock.
struct SharedNdiOutput
{
    std::shared_mutex mutex;
    std::shared_ptr<NdiOutput> output;
};

} // namespace qm::ndi
