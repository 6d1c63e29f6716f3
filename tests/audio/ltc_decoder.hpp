// libltc's own decoder as the peer that reads what the mixer sends, and the reading of a captured
// interleaved float recording.
#pragma once

#include <ltc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace qm::audio::test {

struct DecodedFrame
{
    // Frame count from the decoded fields with `label_base` frames to the second.
    std::int64_t number = 0;
    SMPTETimecode time{};
    ltc_off_t start = 0;
    bool drop_frame_flag = false;
};

// Feeds mono float audio to a libltc decoder and collects every frame it reads.
class LtcDecoderPeer
{
  public:
    LtcDecoderPeer(double sample_rate, double fps, std::uint32_t label_base)
        : decoder_(ltc_decoder_create(static_cast<int>(std::lround(sample_rate / fps)), 64)),
          label_base_(label_base)
    {
    }
    ~LtcDecoderPeer() { ltc_decoder_free(decoder_); }
    LtcDecoderPeer(const LtcDecoderPeer&) = delete;
    LtcDecoderPeer& operator=(const LtcDecoderPeer&) = delete;

    // Long recordings go in slices: the decoder's queue holds 64 frames and drops the oldest beyond.
    void write(std::span<const float> mono)
    {
        constexpr std::size_t kSlice = 8192;
        while (mono.size() > kSlice) {
            write_slice(mono.first(kSlice));
            mono = mono.subspan(kSlice);
        }
        write_slice(mono);
    }

    std::vector<DecodedFrame> frames;

  private:
    void write_slice(std::span<const float> mono)
    {
        buffer_.assign(mono.begin(), mono.end());
        ltc_decoder_write_float(decoder_, buffer_.data(), buffer_.size(), position_);
        position_ += static_cast<ltc_off_t>(buffer_.size());
        LTCFrameExt frame{};
        while (ltc_decoder_read(decoder_, &frame) > 0) {
            DecodedFrame decoded;
            ltc_frame_to_time(&decoded.time, &frame.ltc, 0);
            decoded.number =
                (std::int64_t{decoded.time.hours} * 3600 + decoded.time.mins * 60 + decoded.time.secs) *
                    label_base_ +
                decoded.time.frame;
            decoded.start = frame.off_start;
            decoded.drop_frame_flag = frame.ltc.dfbit != 0;
            frames.push_back(decoded);
        }
    }

    LTCDecoder* decoder_;
    std::uint32_t label_base_;
    std::vector<float> buffer_;
    ltc_off_t position_ = 0;
};

// One channel of raw interleaved 32-bit float frames of `channels` channels.
inline std::vector<float> channel_of(const std::vector<std::uint8_t>& bytes, std::size_t channel,
                                     std::size_t channels)
{
    const std::size_t frames = bytes.size() / (channels * sizeof(float));
    std::vector<float> out(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        std::memcpy(&out[f], bytes.data() + (f * channels + channel) * sizeof(float), sizeof(float));
    }
    return out;
}

// The longest run of consecutive frame numbers, and how many steps broke it.
struct FrameRun
{
    std::size_t longest = 0;
    std::size_t breaks = 0;
    std::size_t repeats = 0; // breaks that go back or stand still
    std::string steps;       // the breaks, for the failure message
};

inline FrameRun consecutive_run(const std::vector<DecodedFrame>& frames)
{
    FrameRun run;
    std::size_t current = frames.empty() ? 0 : 1;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].number == frames[i - 1].number + 1) {
            ++current;
        } else {
            ++run.breaks;
            if (frames[i].number <= frames[i - 1].number) {
                ++run.repeats;
            }
            run.steps += std::to_string(frames[i - 1].number) + "->" + std::to_string(frames[i].number) +
                         " @" + std::to_string(frames[i].start) + "; ";
            current = 1;
        }
        run.longest = std::max(run.longest, current);
    }
    run.longest = std::max(run.longest, current);
    return run;
}

} // namespace qm::audio::test
