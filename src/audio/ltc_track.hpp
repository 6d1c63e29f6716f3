// One LTC generator: libltc's encoder one frame at a time, following a source time frame by frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_shared_state.hpp"
#include "feed/live/live_timecode.hpp"
#include "feed/live/live_view.hpp"

struct LTCEncoder;

namespace qm::audio {

// Frame n (negative counts as 0) split with `label_base` frames to the second (30 at 29.97), the
// hours wrapping at 24 as LTC's clock does. Thread-safe: yes, Realtime-safe: yes.
feed::TimecodeFields ltc_timecode_of_frame(std::int64_t frame, std::uint64_t label_base);

// Where a track reads its source at each LTC frame boundary: the newest live picture the processing
// thread published (the live deck's time and pitch, or Timecode B's), so a new source value counts from
// the next frame; the key (the followed deck) is read per buffer. Read on the audio thread only, the
// live state's one audio reader: wait-free, no lock, no allocation.
struct LtcSource
{
    const feed::LiveView& live;
    bool timecode_b = false;
    std::uint8_t key = 0;

    double seconds() const
    {
        const feed::LiveSnapshot& now = live.audio_live();
        return timecode_b ? now.timecode_b_seconds : now.live_seconds;
    }
    double speed() const
    {
        const feed::LiveSnapshot& now = live.audio_live();
        return timecode_b ? now.timecode_b_pitch : now.live_pitch;
    }
};

struct LtcEncoderFree
{
    void operator()(LTCEncoder* encoder) const;
};

// Thread-safe: no (owned by the mixer on the stream's worker thread), Realtime-safe: yes once built
// by new_ltc_encoder (every buffer is reserved for the slowest speed).
struct LtcTrack
{
    std::vector<float> frame_samples;
    std::size_t read_index = 0;
    // Absent when libltc could not create or size it; the track is then silent.
    std::unique_ptr<LTCEncoder, LtcEncoderFree> encoder;
    std::vector<float> scratch;
    double sample_rate = 0.0;
    double fps = 0.0;
    std::uint64_t label_base = 1;
    std::size_t samples_per_frame = 1;
    std::int64_t last_frame = 0;
    bool initialized = false;
    bool holding = false;
    std::uint8_t source_key = 0;
    // Rung after a frame boundary or reset that changed the status's state or jump count; null: nobody
    // watches the status.
    WakeWord* status_changes = nullptr;

    // The next output sample; at an LTC frame boundary it decides and encodes the next frame and
    // publishes the decision into `status`.
    float next_sample(const LtcSource& source, LtcStatus& status)
    {
        if (read_index < frame_samples.size()) {
            return frame_samples[read_index++];
        }
        return start_frame(source, status);
    }

    // Off: drops the rest of the current frame and forgets the source; the next run starts afresh.
    void reset(LtcStatus& status)
    {
        if (initialized) {
            stop(status);
        }
        read_index = frame_samples.size();
    }

  private:
    float start_frame(const LtcSource& source, LtcStatus& status);
    void stop(LtcStatus& status);
    void publish_state(LtcStatus& status, std::uint8_t state, bool jumped);
};

// A track for a stream rate and an LTC frame rate (24, 25, 29.97 or 30). Never fails: a failed encoder
// leaves the track without one. Thread-safe: yes, Realtime-safe: no (allocates).
LtcTrack new_ltc_encoder(double sample_rate, double fps);

// Fills the track's scratch with one LTC frame of `timecode`, its audio shortened for a faster source
// (speed held to 0.5 … 2; zero, negative or unusable speeds encode at normal speed). Scratch stays
// empty without an encoder. Thread-safe: no, Realtime-safe: yes.
void encode_ltc_frame(LtcTrack& track, const feed::TimecodeFields& timecode, double speed);

} // namespace qm::audio
