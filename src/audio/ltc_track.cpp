// The LTC generator's encoder calls and its follow rule.
#include "audio/ltc_track.hpp"

#include <ltc.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/timecode.hpp"

namespace qm::audio {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr double kVolumeDbfs = -10.0;
constexpr double kSlowestSpeed = 0.5;
constexpr double kFastestSpeed = 2.0;
// The encoder's own buffer holds this many frames, enough for one frame at the slowest speed.
constexpr double kEncoderFrames = 2.5;
// A forward step this far past the held frame counts as the source moving on again.
constexpr std::int64_t kResumeWindow = 8;
// A running track keeps its own count while the source stays this close to the next frame.
constexpr std::int64_t kDriftWindow = 2;
constexpr std::int64_t kBackWindow = 8;

// A whole count of a non-negative double, 0 for NaN or negatives; lengths here are a few thousand.
std::size_t whole_count(double value)
{
    if (!(value > 0.0)) {
        return 0;
    }
    return static_cast<std::size_t>(std::min(value, 1e9));
}

double usable_speed(double speed)
{
    if (!std::isfinite(speed) || !(speed > 0.0)) {
        return 1.0;
    }
    return std::clamp(speed, kSlowestSpeed, kFastestSpeed);
}

} // namespace

void LtcEncoderFree::operator()(LTCEncoder* encoder) const
{
    ltc_encoder_free(encoder);
}

feed::TimecodeFields ltc_timecode_of_frame(std::int64_t frame, std::uint64_t label_base)
{
    const std::uint64_t base = std::max<std::uint64_t>(label_base, 1);
    const std::uint64_t n = frame < 0 ? 0 : static_cast<std::uint64_t>(frame);
    const std::uint64_t whole_seconds = n / base;
    return {static_cast<std::uint8_t>((whole_seconds / 3600) % 24),
            static_cast<std::uint8_t>((whole_seconds / 60) % 60),
            static_cast<std::uint8_t>(whole_seconds % 60),
            static_cast<std::uint8_t>(std::min<std::uint64_t>(n % base, 255))};
}

LtcTrack new_ltc_encoder(double sample_rate, double fps)
{
    LtcTrack track;
    track.sample_rate = sample_rate;
    track.fps = fps;
    track.label_base = qm::timecode_label_base(fps);
    track.samples_per_frame = std::max<std::size_t>(whole_count(std::round(sample_rate / fps)), 1);
    LTCEncoder* encoder = ltc_encoder_create(sample_rate, fps, LTC_TV_525_60, 0);
    if (encoder != nullptr) {
        track.encoder.reset(encoder);
        ltc_encoder_set_volume(encoder, kVolumeDbfs);
        if (ltc_encoder_set_buffersize(encoder, sample_rate, fps / kEncoderFrames) != 0) {
            track.encoder.reset();
        }
    }
    if (track.encoder) {
        // libltc flags 29.97 as drop-frame and then rewrites frames 0 and 1 of most minutes as 2, but
        // our 29.97 count is non-drop: clear the flag so every label goes out as counted.
        LTCFrame frame{};
        ltc_encoder_get_frame(track.encoder.get(), &frame);
        frame.dfbit = 0;
        ltc_encoder_set_frame(track.encoder.get(), &frame);
    }
    track.scratch.reserve(whole_count(std::trunc(kEncoderFrames * sample_rate / fps)) + 1);
    track.frame_samples.reserve(2 * track.samples_per_frame + 2);
    return track;
}

void encode_ltc_frame(LtcTrack& track, const feed::TimecodeFields& timecode, double speed)
{
    track.scratch.clear();
    LTCEncoder* encoder = track.encoder.get();
    if (encoder == nullptr) {
        return;
    }
    SMPTETimecode time{};
    time.hours = timecode.hours;
    time.mins = timecode.minutes;
    time.secs = timecode.seconds;
    time.frame = timecode.frames;
    ltc_encoder_set_timecode(encoder, &time);
    // libltc's factor lengthens the audio above 1, so a faster source gives shorter frames.
    const double factor = 1.0 / usable_speed(speed);
    for (int byte = 0; byte < 10; ++byte) {
        ltc_encoder_encode_byte(encoder, byte, factor);
    }
    ltcsnd_sample_t* samples = nullptr;
    const int count = ltc_encoder_get_bufferptr(encoder, &samples, 1);
    for (int i = 0; i < count; ++i) {
        track.scratch.push_back((static_cast<float>(samples[i]) - 128.0F) / 128.0F);
    }
}

void LtcTrack::stop(LtcStatus& status)
{
    initialized = false;
    holding = false;
    publish_state(status, kLtcOff, false);
}

void LtcTrack::publish_state(LtcStatus& status, std::uint8_t state, bool jumped)
{
    // The state is stored only when it changes, so a steady track writes just its frame numbers.
    const bool changed = status.state.load(kRelaxed) != state;
    if (changed) {
        status.state.store(state, kRelaxed);
    }
    if ((changed || jumped) && status_changes != nullptr) {
        status_changes->ring();
    }
}

float LtcTrack::start_frame(const LtcSource& source, LtcStatus& status)
{
    const std::int64_t target = std::max<std::int64_t>(feed::total_frame_count(source.seconds(), fps), 0);
    if (source.key != source_key) {
        source_key = source.key;
        initialized = false;
    }
    bool send = false;
    bool jumped = false;
    if (!initialized) {
        // A fresh start holds one silent frame so the next boundary can tell which way the source moves.
        last_frame = target;
        initialized = true;
        holding = true;
        status.jump_count.fetch_add(1, kRelaxed);
        jumped = true;
    } else if (holding) {
        // Both are non-negative, so the difference cannot overflow.
        const std::int64_t ahead = target - last_frame;
        if (ahead >= 1 && ahead <= kResumeWindow) {
            holding = false;
            send = true;
        }
        last_frame = target;
    } else {
        const std::int64_t next =
            last_frame == std::numeric_limits<std::int64_t>::max() ? last_frame : last_frame + 1;
        const std::int64_t d = target - next;
        if (d > kDriftWindow || d < -kBackWindow) {
            last_frame = target;
            status.jump_count.fetch_add(1, kRelaxed);
            jumped = true;
            send = true;
        } else if (d < -kDriftWindow) {
            last_frame = target;
            holding = true;
        } else {
            last_frame = next;
            send = true;
        }
    }
    if (send) {
        const double speed = source.speed();
        status.speed.store(speed, kRelaxed);
        encode_ltc_frame(*this, ltc_timecode_of_frame(last_frame, label_base), speed);
        frame_samples.assign(scratch.begin(), scratch.end());
    }
    if (!send || frame_samples.empty()) {
        frame_samples.assign(samples_per_frame, 0.0F);
    }
    status.last_frame.store(last_frame, kRelaxed);
    status.target_frame.store(target, kRelaxed);
    // Last, so a woken status log reads this frame's numbers with its state.
    publish_state(status, holding ? kLtcStopped : kLtcSending, jumped);
    read_index = 0;
    return frame_samples[read_index++];
}

} // namespace qm::audio
