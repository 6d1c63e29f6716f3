// The NDI command queue and the handle that posts to it: settings wait a bounded time for room,
// per-track commands are dropped with a WARN when the NDI thread is behind.
#pragma once

#include "logging/rate_limit.hpp"
#include "messages/bounded_queue.hpp"
#include "ndi/ndi_command.hpp"
#include "ndi/ndi_output.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace qm::ndi {

inline constexpr std::size_t kNdiQueueCapacity = 64;
// A settings post gives up after this long (the UI thread posts them) and drops its command.
inline constexpr std::chrono::milliseconds kSettingsPostLimit{500};
inline constexpr std::uint32_t kOutputWidth = 1280;
inline constexpr std::uint32_t kOutputHeight = 720;

// The queue between the posting threads and the NDI thread; closed by whichever side is done first.
using NdiCommandQueue = BoundedQueue<NdiCommand>;

std::shared_ptr<NdiCommandQueue> make_ndi_command_queue();

// The sending end. Releasing it closes the queue, which ends the NDI thread, and runs `on_release`
// (which waits, bounded, for that thread). Thread-safe: yes.
class NdiCommandSender final : public NdiOutput
{
  public:
    explicit NdiCommandSender(std::shared_ptr<NdiCommandQueue> queue, std::function<void()> on_release = {});
    ~NdiCommandSender() override;
    NdiCommandSender(const NdiCommandSender&) = delete;
    NdiCommandSender& operator=(const NdiCommandSender&) = delete;

    void set_enabled(bool enabled) override;
    void set_frame_rate(double frames_per_second) override;
    void set_full_ui(bool full_ui) override;
    void set_window_seconds(double seconds) override;
    void load_waveform(std::size_t deck, const std::string& key) override;
    void load_beatgrid(std::size_t deck, const std::string& key) override;
    void set_track_text(std::size_t deck, const std::string& title, const std::string& artist) override;
    void try_load_cues(std::size_t deck, const std::string& key) override;
    // Closes the queue: the thread drains it and ends.
    void begin_stop() override;

    // Never waits: a full queue drops the command with a WARN (rate-limited), a closed one silently.
    // True when queued.
    bool try_send_command(NdiCommand command);
    // Waits up to kSettingsPostLimit for room, then drops the command with a WARN; a closed queue
    // drops it silently. True when queued.
    bool send_command(NdiCommand command);

  private:
    std::shared_ptr<NdiCommandQueue> queue_;
    std::function<void()> on_release_;
    log::RateLimit full_lines_;
};

} // namespace qm::ndi
