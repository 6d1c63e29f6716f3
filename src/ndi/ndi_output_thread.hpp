// The NDI output thread: started from the main window's set-up, ended when its queue's sender goes.
#pragma once

#include "feed/live/live_view.hpp"
#include "ndi/ndi_command_queue.hpp"
#include "ndi/ndi_output_loop.hpp"
#include "util/result.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QOffscreenSurface;

namespace qm::ndi {

struct NdiThreadConfig
{
    std::shared_ptr<const feed::LiveView> live;
    // Made on the UI thread (make_ndi_surface); the thread's own GL context draws over it.
    std::shared_ptr<QOffscreenSurface> surface;
    // Where frames are drawn; none: the GL target over `surface`.
    std::function<Result<std::unique_ptr<NdiFrameTarget>>()> make_target;
    std::string library = kNdiLibraryName;
    // The folder of the cached waveform, beat-grid and cue files; none: the decks stay empty.
    std::optional<std::filesystem::path> cache_dir;
    // How long releasing the sender waits for the thread before leaving it behind.
    std::chrono::milliseconds join_limit{3000};
};

// The offscreen surface of the NDI output's context, made and later deleted on the UI thread.
// Thread-safe: no (the UI thread).
std::shared_ptr<QOffscreenSurface> make_ndi_surface();

// Starts the thread with a new queue; the returned sender is the queue's one sending end. Releasing
// its last handle closes the queue: the thread destroys the sender and the runtime, releases its GL
// names and ends, and the release waits for it (join_limit at most, then a WARN and it is left
// behind). A GL error or an exception on the thread goes to the panic hook and ends the thread only;
// later posts return at once. Thread-safe: yes.
std::shared_ptr<NdiCommandSender> start_ndi_output(NdiThreadConfig config);

// Tells the slot's output, if any, to begin its end (NdiOutput::begin_stop) under the read lock, without
// waiting for it. Thread-safe: yes.
void begin_ndi_output_stop(SharedNdiOutput& slot);

// Puts `output` (none: empties it) into the slot under its write lock and releases the one it held
// after the lock: a replaced or removed output's thread ends (bounded). Thread-safe: yes.
void store_ndi_output(SharedNdiOutput& slot, std::shared_ptr<NdiOutput> output);

} // namespace qm::ndi
