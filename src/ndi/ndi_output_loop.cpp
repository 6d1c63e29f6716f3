// One pass of the NDI output thread.
#include "ndi/ndi_output_loop.hpp"

#include "logging/log.hpp"
#include "ndi/ndi_compose.hpp"
#include "ndi/ndi_deck_data.hpp"

#include <spdlog/logger.h>

#include <cmath>
#include <type_traits>
#include <utility>

namespace qm::ndi {

namespace {

// Turns queued commands and the live view into sent video frames, one pass at a time. Commands
// change the state that later frames are drawn from; step then brings the runtime up, and
// send_frame draws, reads back and sends. The time that step returns is the deadline for the
// caller's wait on the queue, and apply takes the command that ends such a wait. Nothing here
// locks, so one thread must make the calls.
const std::shared_ptr<spdlog::logger>& ndi_log()
{
    static const auto logger = log::logger("waveform_ndi");
    return logger;
}

io::Clock::duration frame_duration_of(double frames_per_second)
{
    // The rate must be finite and above zero. The cast drops the fraction of a clock tick: 60
    // frames a second gives 1/60 s, about 16.67 ms, rounded down.
    return std::chrono::duration_cast<io::Clock::duration>(
        std::chrono::duration<double>(1.0 / frames_per_second));
}

} // namespace

// Members are initialised in declaration order: config_ before the clock is read through it,
// frame_rate_ before its duration is formed. The clock must not be null, and the first frame is
// due at once.
NdiOutputLoop::NdiOutputLoop(NdiLoopConfig config)
    : config_(std::move(config)), frame_duration_(frame_duration_of(frame_rate_)),
      next_frame_at_(config_.clock->now())
{
}

NdiOutputLoop::~NdiOutputLoop()
{
    // runtime_ is set only after a successful initialize, so destroy is matched with it. Both
    // calls go through the loaded library, which is unloaded later, when the member itself is
    // destroyed.
    if (runtime_) {
        if (sender_ != nullptr) {
            runtime_->send_destroy(sender_);
        }
        runtime_->destroy();
    }
}

void NdiOutputLoop::apply(NdiCommand command)
{
    std::visit(
        [this](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, ndi_command::SetFrameRate>) {
                // No frame duration can be formed from these; the settings' rate is posted unchecked.
                if (!std::isfinite(c.frame_rate) || c.frame_rate <= 0.0) {
                    // Leaves the whole command unapplied, its size included.
                    return;
                }
                const int width = static_cast<int>(c.width);
                const int height = static_cast<int>(c.height);
                if (width != renderer_.width || height != renderer_.height) {
                    renderer_.width = width;
                    renderer_.height = height;
                    // Without a picture the new size just waits in the renderer, and send_frame
                    // sizes the target from it.
                    if (target_sized_) {
                        config_.target->resize(width, height);
                    }
                }
                // next_frame_at_ stays as it is: going from 60 to 30 frames a second, the frame
                // already scheduled keeps its time and the one after it follows 33.3 ms later.
                frame_duration_ = frame_duration_of(c.frame_rate);
                frame_rate_ = c.frame_rate;
            } else if constexpr (std::is_same_v<C, ndi_command::SetFullUi>) {
                renderer_.full_ui = c.on;
            } else if constexpr (std::is_same_v<C, ndi_command::SetWindowSeconds>) {
                set_ndi_window_seconds(renderer_, c.seconds);
            } else if constexpr (std::is_same_v<C, ndi_command::LoadWaveform>) {
                load_ndi_waveform(renderer_, c.deck, c.key, config_.cache_dir);
            } else if constexpr (std::is_same_v<C, ndi_command::LoadBeatgrid>) {
                load_ndi_beatgrid(renderer_, c.deck, c.key, config_.cache_dir);
            } else if constexpr (std::is_same_v<C, ndi_command::LoadCues>) {
                load_ndi_cues(renderer_, c.deck, c.key, config_.cache_dir);
            } else if constexpr (std::is_same_v<C, ndi_command::SetTrackText>) {
                if (c.deck < kNdiDecks) {
                    tracks_[c.deck] = NdiTrackText{std::move(c.title), std::move(c.artist)};
                }
            } else if constexpr (std::is_same_v<C, ndi_command::SetEnabled>) {
                // A change from off to on re-arms the ERROR line; a restart that posts "on" again
                // does not.
                if (c.on && !enabled_) {
                    init_failure_logged_ = false;
                }
                // The runtime and the sender stay up, so enabling again needs just a new picture.
                if (!c.on && target_sized_) {
                    config_.target->release();
                    target_sized_ = false;
                }
                enabled_ = c.on;
            }
        },
        command);
}

NdiOutputLoop::time_point NdiOutputLoop::step()
{
    // Emptying the queue first lets a burst of settings shape one frame instead of several.
    while (auto command = config_.queue->try_receive()) {
        apply(std::move(*command));
    }
    if (!enabled_) {
        return time_point::max();
    }
    const time_point now = config_.clock->now();
    if (config_.live) {
        refresh_ndi_decks(renderer_, *config_.live, tracks_);
    }
    if (!runtime_) {
        // The runtime is loaded only for an enabled output; the wait for the next attempt is a wait on
        // the queue, so settings keep arriving meanwhile.
        if (now < next_attempt_at_ || !initialise(now)) {
            // After a failed attempt, initialise has already moved this time 5 seconds on.
            return next_attempt_at_;
        }
    }
    if (now < next_frame_at_) {
        return next_frame_at_;
    }
    send_frame();
    // Stepping from the due time, not from now, keeps the mean rate: at 60 frames a second, a
    // frame due at 100 ms and done at 105 is followed at 116.7, but one done at 150 is followed at
    // 150.
    next_frame_at_ += frame_duration_;
    // A late frame moves the schedule rather than bursting to catch up.
    if (const time_point after = config_.clock->now(); next_frame_at_ < after) {
        next_frame_at_ = after;
    }
    return next_frame_at_;
}

bool NdiOutputLoop::initialise(time_point now)
{
    auto loaded = NdiRuntime::load(config_.library);
    // A failed load goes on to the check of runtime_ below, so it also logs the retry line and
    // sets the wait.
    if (!loaded) {
        ndi_log()->log(load_failure_logged_ ? spdlog::level::debug : spdlog::level::info,
                       "NDI runtime not loaded: {}", loaded.error());
        load_failure_logged_ = true;
    } else if (loaded.value()->initialize()) {
        // When initialize returns false the library stays with `loaded` and is unloaded on return;
        // the next attempt loads it afresh.
        runtime_ = std::move(loaded.value());
    }
    if (!runtime_) {
        ndi_log()->log(init_failure_logged_ ? spdlog::level::debug : spdlog::level::err,
                       "Failed to initialize NDI: InitializationFailed(\"NDIlib_initialize failed\"). "
                       "Retrying in 5 seconds...");
        init_failure_logged_ = true;
        next_attempt_at_ = now + kRetryWait;
        return false;
    }
    ndi_log()->info("NDI initialized successfully.");
    create_sender(now);
    return true;
}

void NdiOutputLoop::create_sender(time_point now)
{
    NdiSendCreateRecord record;
    record.p_ndi_name = kSenderName;
    record.p_groups = nullptr;
    record.clock_video = true;
    record.clock_audio = true;
    sender_ = runtime_->send_create(record);
    if (sender_ == nullptr) {
        ndi_log()->error("Failed to create NDI sender: InitializationFailed(\"Failed to create NDI send "
                         "instance\")");
        // Frames are still drawn, after the same pause as a failed initialisation.
        next_frame_at_ = std::max(next_frame_at_, now + kRetryWait);
    }
}

void NdiOutputLoop::send_frame()
{
    renderer_.deck_count = ndi_lane_count(config_.live ? config_.live->configuration().deck_count : 1);
    ease_ndi_positions(renderer_);
    if (!target_sized_) {
        config_.target->resize(renderer_.width, renderer_.height);
        target_sized_ = true;
    }
    const std::span<std::uint8_t> pixels = config_.target->render(renderer_);
    // An empty picture is neither counted nor sent, yet the schedule still moves on.
    if (pixels.empty()) {
        return;
    }
    ++frames_rendered_;
    if (sender_ == nullptr) {
        return;
    }
    const double timecode = config_.live ? config_.live->live().live_seconds : 0.0;
    // The record points into the target's own pixels without a copy: they stay valid until the
    // next render, and the send reads them before it returns.
    const NdiVideoFrameRecord frame =
        ndi_video_frame(renderer_.width, renderer_.height, frame_rate_, timecode, pixels.data());
    runtime_->send_video(sender_, frame);
    ++frames_sent_;
}

} // namespace qm::ndi
