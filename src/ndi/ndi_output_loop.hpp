// The NDI output thread's state and its one pass: commands, the runtime and the sender, the decks'
// texts, pacing, the frame and its sending. The pass is a step on an injected clock; the thread waits
// between passes.
#pragma once

#include "feed/live/live_view.hpp"
#include "io/clock.hpp"
#include "ndi/ndi_command_queue.hpp"
#include "ndi/ndi_frame.hpp"
#include "ndi/ndi_runtime.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qm::ndi {

// Where frames are drawn and read back. Thread-safe: no (the NDI thread).
class NdiFrameTarget
{
  public:
    virtual ~NdiFrameTarget() = default;
    // Re-makes the output picture at this size when it differs from the current one (or was released).
    virtual void resize(int width, int height) = 0;
    // Gives back the picture and what was made for drawing it; the next resize makes them again.
    virtual void release() {}
    // Draws the renderer's frame and reads it back: width x height RGBA pixels, top row first, valid
    // until the next call. An error (a GL error) throws.
    virtual std::span<std::uint8_t> render(const NdiRenderer& renderer) = 0;
};

struct NdiLoopConfig
{
    std::shared_ptr<NdiCommandQueue> queue;
    std::shared_ptr<const feed::LiveView> live;
    std::shared_ptr<io::Clock> clock;
    std::unique_ptr<NdiFrameTarget> target;
    std::string library = kNdiLibraryName;
    // The folder of the cached .rwf, .bg and .cues files (the windows' own); none: every file is missing.
    std::optional<std::filesystem::path> cache_dir;
};

// Thread-safe: no (the NDI thread).
class NdiOutputLoop
{
  public:
    using time_point = io::Clock::time_point;

    static constexpr std::chrono::seconds kRetryWait{5};
    static constexpr const char* kSenderName = "Quillmarsh";

    // The target is sized only for the first frame of an enabled output (to the renderer's size,
    // 1920 x 1080 until a frame rate's size comes) and released when the output is disabled, so a
    // disabled output holds no picture.
    explicit NdiOutputLoop(NdiLoopConfig config);
    // Destroys the sender, then the runtime.
    ~NdiOutputLoop();
    NdiOutputLoop(const NdiOutputLoop&) = delete;
    NdiOutputLoop& operator=(const NdiOutputLoop&) = delete;

    // One pass at the clock's now: drains and applies the queue; when the output is enabled, loads the
    // runtime when it is not up yet (every kRetryWait), refreshes the decks, and when due eases the
    // playheads, draws, reads back and sends a frame. Returns when the next pass is due: never while
    // the output is disabled (time_point::max(); only a command wakes it).
    time_point step();
    void apply(NdiCommand command);

    const NdiRenderer& renderer() const { return renderer_; }
    bool enabled() const { return enabled_; }
    double frame_rate() const { return frame_rate_; }
    time_point next_frame_at() const { return next_frame_at_; }
    bool runtime_up() const { return runtime_ != nullptr; }
    // Whether the target holds a picture now.
    bool target_sized() const { return target_sized_; }
    std::uint64_t frames_rendered() const { return frames_rendered_; }
    std::uint64_t frames_sent() const { return frames_sent_; }

  private:
    bool initialise(time_point now);
    void create_sender(time_point now);
    void send_frame();

    NdiLoopConfig config_;
    NdiRenderer renderer_;
    std::array<NdiTrackText, kNdiDecks> tracks_{};
    bool enabled_ = false;
    bool target_sized_ = false;
    double frame_rate_ = 60.0;
    io::Clock::duration frame_duration_;
    time_point next_frame_at_;
    time_point next_attempt_at_{};
    std::unique_ptr<NdiRuntime> runtime_;
    NdiRuntime::Sender sender_ = nullptr;
    // Repeats of a failure are DEBUG lines: the first after each enable is an ERROR.
    bool init_failure_logged_ = false;
    bool load_failure_logged_ = false;
    std::uint64_t frames_rendered_ = 0;
    std::uint64_t frames_sent_ = 0;
};

} // namespace qm::ndi
