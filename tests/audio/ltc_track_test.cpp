// The LTC generator: frame labels, encoder speeds and the follow rule, read back by libltc's decoder.
#include "audio/ltc_track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "audio/ltc_decoder.hpp"
#include "feed/processing/live_deck_state.hpp"

namespace qm::audio {
namespace {

// One row of the label table; `base` is the whole number of labels to a second, so 29.97 fps
// material uses 30.
struct LabelCase
{
    std::int64_t frame;
    std::uint64_t base;
    feed::TimecodeFields expected;
};

// The frame number splits into seconds and a remainder by the base, and the seconds wrap at 24
// hours. 2'591'999 at 30 is second 86'399 with 29 frames over, hence 23:59:59:29, and one frame
// more is midnight again. Negative frames count as frame 0, even the lowest value, which cannot be
// negated.
TEST(LtcTimecodeOfFrame, Table)
{
    const LabelCase cases[] = {
        {0, 25, {0, 0, 0, 0}},
        {90'000, 25, {1, 0, 0, 0}},
        {2'592'000, 30, {0, 0, 0, 0}}, // 24 hours wrap
        {2'591'999, 30, {23, 59, 59, 29}},
        {1'799, 30, {0, 0, 59, 29}}, // 29.97 labels with 30 to the second
        {1'800, 30, {0, 1, 0, 0}},
        {-5, 25, {0, 0, 0, 0}},
        {std::numeric_limits<std::int64_t>::min(), 24, {0, 0, 0, 0}},
        {12, 1, {0, 0, 12, 0}},
        {12, 0, {0, 0, 12, 0}}, // a base below 1 counts as 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ltc_timecode_of_frame(c.frame, c.base), c.expected) << c.frame << " at " << c.base;
    }
}

struct SpeedCase
{
    double speed;
    double frames_long; // expected length in frames of normal speed
};

// Length is the inverse of speed, with the speed held between 0.5 and 2: 5.0 gives half a frame
// and 0.25 gives two. Zero, negative and non-finite speeds give a frame of normal length, so no
// division by them reaches the encoder.
TEST(EncodeLtcFrame, SpeedShapesTheFrameLength)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SpeedCase cases[] = {
        {1.0, 1.0}, {1.2, 1.0 / 1.2}, {5.0, 0.5}, {0.25, 2.0}, {0.5, 2.0},  {2.0, 0.5},
        {0.0, 1.0}, {-1.0, 1.0},      {inf, 1.0}, {nan, 1.0},  {-inf, 1.0},
    };
    // One track serves all the cases, so each encode has to replace the scratch samples, not
    // append to them. 48'000 / 25 makes 1920 samples a frame; speed 1.2 makes 1600.
    LtcTrack track = new_ltc_encoder(48'000, 25);
    ASSERT_TRUE(track.encoder);
    EXPECT_EQ(track.samples_per_frame, 1920u);
    for (const auto& c : cases) {
        encode_ltc_frame(track, {1, 2, 3, 4}, c.speed);
        EXPECT_NEAR(static_cast<double>(track.scratch.size()), 1920.0 * c.frames_long, 2.0) << c.speed;
    }
    // -10 dBFS: libltc's 8-bit swing of about 88 … 168 around 128.
    encode_ltc_frame(track, {1, 2, 3, 4}, 1.0);
    // As floats the swing is (88 - 128) / 128 = -0.3125 to (168 - 128) / 128 = 0.3125; the
    // tolerance is one 8-bit step.
    const auto [low, high] = std::minmax_element(track.scratch.begin(), track.scratch.end());
    EXPECT_NEAR(*low, -0.3125F, 1.0F / 128);
    EXPECT_NEAR(*high, 0.3125F, 1.0F / 128);
}

TEST(EncodeLtcFrame, WithoutEncoderLeavesScratchEmpty)
{
    LtcTrack track = new_ltc_encoder(48'000, 25);
    track.encoder.reset();
    encode_ltc_frame(track, {0, 0, 0, 1}, 1.0);
    EXPECT_TRUE(track.scratch.empty());
}

constexpr double kRate = 48'000;

// Plays a track LTC frame by LTC frame with the source set before each boundary, keeping the audio.
class TrackDriver
{
  public:
    explicit TrackDriver(double fps) : fps_(fps), track_(new_ltc_encoder(kRate, fps)) {}

    // What one boundary led to: whether its frame carried any signal, and the status as it stood
    // when that frame had been played.
    struct Boundary
    {
        bool sent = false;
        std::int64_t last_frame = 0;
        std::uint8_t state = 0;
    };

    // One whole LTC frame with the source in the middle of frame `source_frame` of deck `key`.
    Boundary step(double source_frame, std::uint8_t key = 1)
    {
        feed::LiveSnapshot now = live_.live();
        // The half frame keeps rounding from tipping the count over: source frame 100 at 25 fps is
        // 4.02 s, which reads back as 100.5 and truncates to 100. A time right on the edge could
        // come out as 99.
        now.live_seconds = (source_frame + 0.5) / fps_;
        live_.publish_live(now);
        const LtcSource source{live_, false, key};
        bool sent = false;
        std::size_t guard = 0;
        // The track decides on a new frame only once the old one is used up, so the first call
        // here crosses the boundary and the rest play the frame out. The test has to come after
        // the call, as at entry the previous frame is already at its end. The guard is far above
        // the longest frame, 3840 samples at 25 fps, and only ends a loop that would otherwise
        // never finish.
        do {
            const float sample = track_.next_sample(source, status);
            // A silent frame is all zeros, so a single other sample is enough to mark the frame as
            // sent.
            sent = sent || sample != 0.0F;
            audio.push_back(sample);
        } while (track_.read_index < track_.frame_samples.size() && ++guard < 100'000);
        return {sent, status.last_frame.load(), status.state.load()};
    }

    LtcTrack& track() { return track_; }
    LtcStatus status;
    std::vector<float> audio;

  private:
    double fps_;
    feed::LiveDeckState live_; // live pitch 1
    LtcTrack track_;
};

struct FollowStep
{
    double source;
    std::int64_t sent; // the frame sent at this boundary, or kSilent
    std::uint8_t key = 1;
};

// No step sends a negative frame, so -1 cannot be mistaken for one.
constexpr std::int64_t kSilent = -1;

struct FollowCase
{
    const char* name;
    std::vector<FollowStep> steps;
    // The jump count after the last step. The first lock onto the source counts too, so even a
    // steady run ends at 1.
    std::uint32_t jumps;
    double fps = 25;
};

// Whether `part` appears in `whole` in order (not necessarily next to each other).
bool is_subsequence(const std::vector<std::int64_t>& part, const std::vector<std::int64_t>& whole)
{
    // Taking the earliest match each time is enough: {101, 103} is found in {101, 102, 103}, {103,
    // 101} is not. An empty `part` is found in anything, which a case that sends nothing relies
    // on.
    std::size_t i = 0;
    for (const auto value : whole) {
        if (i < part.size() && part[i] == value) {
            ++i;
        }
    }
    return i == part.size();
}

// Each step is checked twice: at once through the status and the samples, and at the end by
// decoding the whole run's audio.
TEST(LtcTrackFollow, DecidesEachFrameAndTheDecoderReadsTheSentFrames)
{
    // The rows pin the limits of the follow rule, measured from the next frame due. After 102 that
    // is 103: source 105 is two ahead and 103 still goes out, source 106 is three ahead and is
    // jumped to. After 103, source 101 is three behind 104 and holds, as does 96 at eight behind,
    // while 95 at nine behind is a jump. A hold remembers its source frame and ends when the
    // source is one to eight ahead of it; nine ahead holds afresh from there. Ending a hold adds
    // no jump.
    const FollowCase cases[] = {
        {"steady source", {{100, kSilent}, {101, 101}, {102, 102}, {103, 103}, {104, 104}}, 1},
        {"paused from the start", {{250, kSilent}, {250, kSilent}, {250, kSilent}, {250, kSilent}}, 1},
        {"paused deck falls silent after two frames",
         {{100, kSilent}, {101, 101}, {102, 102}, {102, 103}, {102, 104}, {102, kSilent}, {102, kSilent}},
         1},
        {"two ahead is drift, not a jump",
         {{100, kSilent}, {101, 101}, {102, 102}, {105, 103}, {106, 104}, {107, 105}},
         1},
        {"three ahead is followed at once",
         {{100, kSilent}, {101, 101}, {102, 102}, {106, 106}, {107, 107}, {108, 108}},
         2},
        {"a minute ahead is followed at once",
         {{100, kSilent}, {101, 101}, {102, 102}, {1602, 1602}, {1603, 1603}},
         2},
        {"nine back is followed at once",
         {{100, kSilent}, {101, 101}, {102, 102}, {103, 103}, {95, 95}, {96, 96}},
         2},
        {"three back holds until the source is ahead again",
         {{100, kSilent},
          {101, 101},
          {102, 102},
          {103, 103},
          {101, kSilent},
          {101, kSilent},
          {102, 102},
          {103, 103},
          {104, 104}},
         1},
        {"eight back holds; eight ahead of the held frame resumes",
         {{100, kSilent},
          {101, 101},
          {102, 102},
          {103, 103},
          {96, kSilent},
          {104, 104},
          {105, 105},
          {106, 106}},
         1},
        {"nine ahead of the held frame keeps holding",
         {{100, kSilent},
          {101, 101},
          {102, 102},
          {103, 103},
          {100, kSilent},
          {109, kSilent},
          {110, 110},
          {111, 111},
          {112, 112}},
         1},
        {"a change of deck gives one silent frame and a restart",
         {{100, kSilent},
          {101, 101},
          {102, 102},
          {103, 103},
          {500, kSilent, 2},
          {501, 501, 2},
          {502, 502, 2},
          {503, 503, 2}},
         2},
        {"frame 90,000 at 25 fps is one hour",
         {{89'998, kSilent}, {89'999, 89'999}, {90'000, 90'000}, {90'001, 90'001}},
         1},
        {"frame 2,592,000 at 30 fps wraps to zero",
         {{2'591'998, kSilent}, {2'591'999, 2'591'999}, {2'592'000, 2'592'000}, {2'592'001, 2'592'001}},
         1,
         30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackDriver driver(c.fps);
        const auto base = static_cast<std::int64_t>(c.fps);
        // The status counts on past midnight but LTC labels wrap at 24 hours, so 2'592'000 at 30
        // fps is compared as 0.
        const auto label = [&](std::int64_t frame) { return frame % (86'400 * base); };
        // A frame's end is the first transition of the next one, and a decoder locks on within a
        // frame: the edges of a run may be missed, its inside never.
        std::vector<std::int64_t> sent;
        std::vector<std::int64_t> inside;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            const auto got = driver.step(step.source, step.key);
            EXPECT_EQ(got.sent, step.sent != kSilent) << "boundary " << i;
            EXPECT_EQ(got.state, step.sent != kSilent ? kLtcSending : kLtcStopped) << "boundary " << i;
            if (step.sent != kSilent) {
                EXPECT_EQ(got.last_frame, step.sent) << "boundary " << i;
                sent.push_back(label(step.sent));
                // Only frames with a sent frame on both sides must be decoded: a run of 101 to 104
                // requires 102 and 103.
                if (i > 0 && c.steps[i - 1].sent != kSilent && i + 1 < c.steps.size() &&
                    c.steps[i + 1].sent != kSilent) {
                    inside.push_back(label(step.sent));
                }
            }
            // The target shows the source even when the track does something else, such as 105
            // while 103 is sent.
            EXPECT_EQ(driver.status.target_frame.load(), static_cast<std::int64_t>(step.source));
        }
        EXPECT_EQ(driver.status.jump_count.load(), c.jumps);

        test::LtcDecoderPeer decoder(kRate, c.fps, static_cast<std::uint32_t>(base));
        decoder.write(driver.audio);
        std::vector<std::int64_t> decoded;
        for (const auto& f : decoder.frames) {
            decoded.push_back(f.number);
        }
        // Together the two checks bracket the decoder: it may read nothing that was not sent, in
        // the order sent, and may miss only the edges of a run.
        EXPECT_TRUE(is_subsequence(decoded, sent)) << testing::PrintToString(decoded);
        EXPECT_TRUE(is_subsequence(inside, decoded)) << testing::PrintToString(decoded);
    }
}

// A live picture with the live time at `seconds` and the pitch at 1.
std::unique_ptr<feed::LiveDeckState> live_at(double seconds)
{
    auto live = std::make_unique<feed::LiveDeckState>();
    feed::LiveSnapshot now = live->live();
    now.live_seconds = seconds;
    live->publish_live(now);
    return live;
}

TEST(LtcTrackFollow, SourceValuesOutOfRangeGiveFrameZero)
{
    const double values[] = {-3.0, std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::infinity()};
    for (const double seconds : values) {
        LtcTrack track = new_ltc_encoder(kRate, 25);
        LtcStatus status;
        // A value other than 0, so that the check below proves the first sample wrote the target.
        status.target_frame = 77;
        const auto live = live_at(seconds);
        track.next_sample({*live, false, 1}, status);
        EXPECT_EQ(status.target_frame.load(), 0) << seconds;
        EXPECT_EQ(status.last_frame.load(), 0) << seconds;
    }
    // Past the last whole count the target saturates, and the following frame does not overflow.
    LtcTrack track = new_ltc_encoder(kRate, 25);
    LtcStatus status;
    const auto live = live_at(std::numeric_limits<double>::infinity());
    // About four frames: the silent first one and then boundaries where adding one to the largest
    // frame number would overflow a signed integer.
    for (std::size_t i = 0; i < 4 * track.samples_per_frame; ++i) {
        track.next_sample({*live, false, 1}, status);
    }
    EXPECT_EQ(status.target_frame.load(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(status.last_frame.load(), std::numeric_limits<std::int64_t>::max());
}

// The reset reports off only for a track that has started, since one that never ran has no status
// of its own to withdraw.
TEST(LtcTrackFollow, ResetTurnsAnInitialisedTrackOffAndStartsAfresh)
{
    TrackDriver driver(25);
    driver.status.state = kLtcSending; // left over from an earlier stream
    driver.track().reset(driver.status);
    EXPECT_EQ(driver.status.state.load(), kLtcSending) << "a track never started leaves the status alone";

    driver.step(100);
    driver.step(101);
    driver.track().reset(driver.status);
    EXPECT_EQ(driver.status.state.load(), kLtcOff);
    EXPECT_FALSE(driver.track().initialized);
    const auto restart = driver.step(102);
    // Frame 102 would have followed 101 without a break; after the reset it is a first lock again,
    // silent and counted as a second jump, because the count lives in the status and outlasts the
    // reset.
    EXPECT_FALSE(restart.sent);
    EXPECT_EQ(driver.status.jump_count.load(), 2u);
}

// The follow rule runs without an encoder, so the state still reads sending. The frame is filled
// with 1920 zeros, which keeps the boundaries a normal frame apart.
TEST(LtcTrackFollow, TrackWithoutEncoderPlaysSilentFrames)
{
    TrackDriver driver(25);
    driver.track().encoder.reset();
    driver.step(100);
    const auto got = driver.step(101);
    EXPECT_FALSE(got.sent);
    EXPECT_EQ(got.state, kLtcSending);
    EXPECT_EQ(driver.track().frame_samples.size(), 1920u);
}

} // namespace
} // namespace qm::audio
