// The .rwf and .bg readers: the checks and what each keeps, colour blocks, mix-down, lines and beats.
#include "waveform/cache_files.hpp"

#include "support/log_capture.hpp"
#include "waveform_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm::waveform::test {
namespace {

// Stands in for each frame that gets no colour from a colour block; the colour and line tests
// below both compare against it.
constexpr Rgb kGreen{0.0f, 1.0f, 0.0f};

// Each row spoils the header or the length of the file. A file that can be read but is refused
// leaves the deck's earlier waveform in place, unlike a read failure, which clears it (see
// ReadFailuresClearTheWaveform).
TEST(WaveformReader, ChecksTableAndWhetherThePreviousWaveformSurvives)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error; // a prefix of the error text
        bool survives;
    };
    // Two channels of 10 frames need 2 x 10 x 2 = 40 peak bytes, and the resize leaves 30 after
    // the header.
    auto short_peaks = rwf(2, 10);
    short_peaks.resize(kRwfHeaderSize + 30);
    // One mono frame needs 2 peak bytes. Cutting right after the header leaves none, so the size
    // check has to count peaks as well as the header.
    auto header_only = rwf(1, 1);
    header_only.resize(kRwfHeaderSize);
    // The explicit peak {0} keeps rwf() from generating peaks for the whole announced length,
    // which would be billions of bytes. The resize then pads the 25 bytes with zeros to 100.
    auto huge_header = rwf(2, 0x7fffffff, {0});
    huge_header.resize(100);
    auto wrapping_header = rwf(2, 1 << 30, {0});
    wrapping_header.resize(100);
    const std::vector<Case> cases{
        {"23 bytes", std::vector<std::uint8_t>(23, 0), "File too small", true},
        {"24 bytes, length 1, channels 1", header_only, "File too small for peak data", true},
        {"length 0, channels 0", rwf(0, 0), "Invalid waveform length: 0", true},
        {"channels -1", rwf(-1, 5), "Invalid channel count: -1", true},
        {"peaks cut short", short_peaks, "File too small for peak data", true},
        {"length 0x7fffffff, channels 2, 100 bytes", huge_header, "File too small for peak data", true},
        // 2 x 2^30 x 2 is 2^32: in 32 bits the peak size would wrap to 0 and pass.
        {"length 2^30, channels 2", wrapping_header, "File too small for peak data", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per row, so a waveform or key from the row before cannot satisfy the checks.
        ManagerRig rig;
        rig.put_rwf("good", rwf(1, 100));
        ASSERT_TRUE(rig.manager.load_waveform_file(2, "good"));
        rig.put_rwf("bad", c.bytes);
        const auto result = rig.manager.load_waveform_file(2, "bad");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        // 100 is the length of "good" and -1 means that the deck has no waveform. The failed load
        // must not have replaced or shortened the old peaks.
        EXPECT_EQ(rig.length(2), c.survives ? 100 : -1);
        EXPECT_EQ(rig.manager.deck_track_key(2), "bad"); // the key changes even when the load fails
    }
}

// One frame is the smallest length the reader accepts. Lines need two frames to join, and tick
// positions divide by length - 1, which is 0 here, so both lists must stay empty while the
// waveform itself loads.
TEST(WaveformReader, OneFrameLoadsWithoutLinesOrTicks)
{
    ManagerRig rig;
    rig.put_rwf("one", rwf(1, 1));
    rig.put_bg("one", beatgrid_bytes({marker(120, 0, 0)}));
    ASSERT_TRUE(rig.manager.load_waveform_file(4, "one"));
    EXPECT_EQ(rig.length(4), 1);
    EXPECT_EQ(
        rig.look(4, [](WaveformRenderer& r) { return r.waveform_vertex_count() + r.beat_vertex_count(); }),
        0u);
    // The markers are kept apart from the ticks drawn for them: the one marker is stored although
    // it yields no vertices.
    EXPECT_EQ(rig.look(4, [](WaveformRenderer& r) { return r.markers().size(); }), 1u);
    EXPECT_TRUE(rig.gpu->lines.empty());
    EXPECT_TRUE(rig.gpu->ticks.empty());
}

TEST(WaveformReader, ReadFailuresClearTheWaveform)
{
    ManagerRig rig;
    rig.put_rwf("good", rwf(1, 100));
    // A folder in the file's place cannot be read, even by root.
    std::filesystem::create_directories(rig.cache / "folder.rwf");
    // Both keys fail before there are bytes to check: one path opens onto a folder, the other does
    // not exist.
    for (const std::string key : {"folder", "missing"}) {
        SCOPED_TRACE(key);
        // Loaded again on each pass, because the pass before ended with an empty deck and the
        // clearing would otherwise go unseen.
        ASSERT_TRUE(rig.manager.load_waveform_file(0, "good"));
        const auto result = rig.manager.load_waveform_file(0, key);
        ASSERT_FALSE(result);
        // The error has to contain the full path, so that a log line tells which cache file
        // failed.
        EXPECT_NE(result.error().find((rig.cache / (key + ".rwf")).string()), std::string::npos)
            << result.error();
        EXPECT_EQ(rig.length(0), -1);
        // The line vertices go together with the data; otherwise the deck would go on drawing the
        // old track.
        EXPECT_EQ(rig.look(0, [](WaveformRenderer& r) { return r.waveform_vertex_count(); }), 0u);
    }
    EXPECT_NE(rig.manager.load_waveform_file(0, "folder").error().find("Is a directory"), std::string::npos);
}

// A block colours the first min(count, length) frames and the rest stay green. It counts as a
// whole or not at all: with 50 announced and 20 present, even the 20 complete triples are ignored.
// A bad block never fails the load, since the peaks are still usable.
TEST(WaveformReader, ColourBlocks)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> tail;
        std::size_t coloured; // frames 0 .. coloured - 1 take the block's colours
    };
    auto bad_tag = colour_block(10, 10);
    bad_tag[3] = 'X';
    const std::vector<Case> cases{
        {"10 colours on 100 frames", colour_block(10, 10), 10},
        {"50 announced, 20 present", colour_block(50, 20), 0},
        {"count 0", colour_block(0, 5), 0},
        {"count -5", colour_block(-5, 5), 0},
        {"more colours than frames", colour_block(150, 150), 100},
        {"another tag", bad_tag, 0},
        {"no block", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_rwf(rwf(2, 100, {}, c.tail));
        ASSERT_TRUE(parsed) << parsed.error();
        // There is one colour per frame whatever the block holds, so code that indexes colours by
        // frame needs no bounds check of its own.
        ASSERT_EQ(parsed->colours.size(), 100u);
        for (std::size_t i = 0; i < 100; ++i) {
            // The same pattern as colour_block(), wrapped at 256 before scaling: frame 99 holds
            // (99, 198, 297 mod 256 = 41), each divided by 255.
            const Rgb expected = i < c.coloured ? Rgb{float(i % 256) / 255.0f, float(2 * i % 256) / 255.0f,
                                                      float(3 * i % 256) / 255.0f}
                                                : kGreen;
            ASSERT_EQ(parsed->colours[i], expected) << "frame " << i;
        }
    }
}

// 44100 samples a second at 441 samples per frame make 100 frames a second, so 1000 frames last 10
// s. The peaks number 1000 frames x 2 channels x 2 values = 4000.
TEST(WaveformReader, HeaderValuesAndDuration)
{
    const auto parsed = parse_rwf(rwf(2, 1000, {}, {}, 44100, 441));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->channels, 2);
    EXPECT_EQ(parsed->sample_rate, 44100);
    EXPECT_EQ(parsed->samples_per_pixel, 441);
    EXPECT_EQ(parsed->peaks.size(), 4000u);
    EXPECT_FLOAT_EQ(parsed->pps(), 100.0f);
    EXPECT_DOUBLE_EQ(duration_secs(*parsed).value(), 10.0);
    // The parser lets these headers through, and duration_secs is what refuses them. Without a
    // positive rate and frame size there is no usable frames-per-second value to divide by.
    for (auto [rate, spp] : {std::pair{0, 441}, std::pair{44100, 0}, std::pair{-1, 441}}) {
        EXPECT_FALSE(duration_secs(*parse_rwf(rwf(1, 10, {}, {}, rate, spp))));
    }
}

// Peaks are stored as low, high for each channel in turn, frame by frame. The mix averages the
// lows and the highs separately, and integer division drops the fraction: (-3 + 2) / 2 gives 0 and
// (-3 - 4) / 2 gives -3, where rounding down would give -1 and -4.
TEST(WaveformReader, MixDownTruncatesTowardsZero)
{
    // Two stereo frames: lows (-3, 2) and highs (5, 6), then lows (-3, -4) and highs (7, 0).
    WaveformData w;
    w.channels = 2;
    w.length = 2;
    w.peaks = {-3, 5, 2, 6, -3, 7, -4, 0};
    const auto mixed = mix_down(w);
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].low, 0);
    EXPECT_EQ(mixed[0].high, 5);
    EXPECT_EQ(mixed[1].low, -3);
    EXPECT_EQ(mixed[1].high, 3);

    // The same eight values read as four mono frames: with one channel each pair passes through
    // unchanged, so the last frame is (-4, 0).
    w.channels = 1;
    w.length = 4;
    const auto mono = mix_down(w);
    ASSERT_EQ(mono.size(), 4u);
    EXPECT_EQ(mono[3].low, -4);
    EXPECT_EQ(mono[3].high, 0);
}

// Each frame but the last adds three lines of two vertices: its own low-to-high line and the two
// joins to the next frame. The last adds only its own, so n frames give 6(n - 1) + 2 vertices, 20
// for the four here.
TEST(WaveformReader, LineListCountAndEnds)
{
    const std::vector<PeakPair> frames{{-127, 127}, {-10, 20}, {0, 0}, {-64, 127}};
    const std::vector<Rgb> colours{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // the last frame has none: green
    const auto v = build_line_vertices(frames, colours);
    ASSERT_EQ(v.size(), 6u * 3 + 2);
    // x spreads the frames evenly from -1 to 1, so frame 1 of 4 sits at 2/3 - 1. y is -peak / 127
    // x 0.9, which keeps full-scale peaks inside the edge: a high of 20 lands at -20/127 x 0.9.
    // Each end of a join keeps the colour of its own frame.
    const auto expect_vertex = [](const WaveformVertex& got, float x, float y, Rgb c) {
        EXPECT_FLOAT_EQ(got.x, x);
        EXPECT_FLOAT_EQ(got.y, y);
        EXPECT_EQ((Rgba{got.r, got.g, got.b, got.a}), (Rgba{c[0], c[1], c[2], 1.0f}));
    };
    expect_vertex(v[0], -1.0f, 0.9f, {1, 0, 0});  // frame 0's low
    expect_vertex(v[1], -1.0f, -0.9f, {1, 0, 0}); // and high: high peaks point to -y
    expect_vertex(v[2], -1.0f, -0.9f, {1, 0, 0}); // top join to frame 1
    expect_vertex(v[3], 2.0f / 3 - 1, -20.0f / 127 * 0.9f, {0, 1, 0});
    expect_vertex(v[4], -1.0f, 0.9f, {1, 0, 0}); // bottom join
    expect_vertex(v[5], 2.0f / 3 - 1, 10.0f / 127 * 0.9f, {0, 1, 0});
    expect_vertex(v[v.size() - 2], 1.0f, 64.0f / 127 * 0.9f, kGreen);
    expect_vertex(v[v.size() - 1], 1.0f, -0.9f, kGreen);

    // One frame spans nothing: no lines.
    EXPECT_TRUE(build_line_vertices(std::vector<PeakPair>{{-5, 5}}, colours).empty());
}

// Times and numbers are pulled apart because they are compared differently: times with a float
// tolerance and a NaN case, numbers exactly.
std::vector<float> times_of(const std::vector<BeatEntry>& beats)
{
    std::vector<float> out;
    for (const auto& b : beats) {
        out.push_back(b.time);
    }
    return out;
}

std::vector<std::uint32_t> numbers_of(const std::vector<BeatEntry>& beats)
{
    std::vector<std::uint32_t> out;
    for (const auto& b : beats) {
        out.push_back(b.number);
    }
    return out;
}

// Between two markers the spacing comes from their distance and beat count, not from the tempo;
// only the last marker uses its Bpm, up to the end of the track. A marker's own beat is listed
// even when it lies past the end or at NaN.
TEST(WaveformBeats, ExpansionTable)
{
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<feed::BeatgridMarker> markers;
        float duration;
        std::vector<float> times;
        std::vector<std::uint32_t> numbers;
    };
    // 120 BPM is a beat every 0.5 s. Over 10 s that is 0 to 9.5, twenty beats; one at exactly 10.0
    // would be on the end and is left out.
    std::vector<float> half_seconds;
    std::vector<std::uint32_t> twenty;
    for (std::uint32_t i = 0; i < 20; ++i) {
        half_seconds.push_back(0.5f * float(i));
        twenty.push_back(i);
    }
    // Numbers advance by the announced count, not by the beats listed: in "beats stop at the end"
    // the step is 20 s / 10 = 2 s, only 0, 2 and 4 fit into 5 s, yet the next marker is number 10.
    // A count of 0 still advances by one, and a next marker that is not later does not advance the
    // number.
    const std::vector<Case> cases{
        {"120 BPM on 10 s", {marker(120, 0, 0)}, 10.0f, half_seconds, twenty},
        {"markers 2 s apart, 4 beats",
         {marker(120, 0, 4), marker(0, 2, 0)},
         10.0f,
         {0, 0.5f, 1, 1.5f, 2},
         {0, 1, 2, 3, 4}},
        {"BeatsToNext 0", {marker(120, 0, 0), marker(0, 2, 0)}, 10.0f, {0, 2}, {0, 1}},
        {"next marker at the same time", {marker(120, 2, 4), marker(0, 2, 0)}, 10.0f, {2, 2}, {0, 0}},
        {"next marker earlier", {marker(120, 3, 4), marker(0, 1, 0)}, 10.0f, {3, 1}, {0, 0}},
        {"last Bpm 0 ends the grid", {marker(0, 1, 0)}, 10.0f, {1}, {0}},
        {"last Bpm negative", {marker(-60, 1, 0)}, 10.0f, {1}, {0}},
        {"last marker past the end", {marker(120, 12, 0)}, 10.0f, {12}, {0}},
        {"last marker at NaN", {marker(120, nan, 0)}, 10.0f, {nan}, {0}},
        {"beats stop at the end", {marker(60, 0, 10), marker(0, 20, 0)}, 5.0f, {0, 2, 4, 20}, {0, 1, 2, 10}},
        // Numbers saturate instead of wrapping: the first marker alone counts 2^32 - 1 beats.
        {"beat numbers saturate",
         {marker(120, 20, kMax), marker(120, 30, 5), marker(0, 40, 0)},
         10.0f,
         {20, 30, 40},
         {0, kMax, kMax}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto beats = expand_beats(c.markers, c.duration);
        const auto times = times_of(beats);
        // Has to stop the row on a mismatch, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(times.size(), c.times.size());
        for (std::size_t i = 0; i < times.size(); ++i) {
            // NaN compares unequal even to itself, so a plain comparison would fail on the very
            // value the row expects.
            if (std::isnan(c.times[i])) {
                EXPECT_TRUE(std::isnan(times[i]));
            } else {
                EXPECT_FLOAT_EQ(times[i], c.times[i]) << i;
            }
        }
        EXPECT_EQ(numbers_of(beats), c.numbers);
    }
}

// The cap bounds the work and memory that a damaged or extreme grid can cause. It has to hold in
// both paths, the tempo of the last marker and the count between two markers.
TEST(WaveformBeats, CappedAtTwentyThousandAndCountsSaturate)
{
    // 120 BPM over 15,000 s would give 30,000 beats.
    EXPECT_EQ(expand_beats(std::vector{marker(120, 0, 0)}, 15000.0f).size(), kMaxBeats);
    // Also in the middle of a marker's beats, and no marker after it.
    const auto capped = expand_beats(std::vector{marker(120, 0, 30000), marker(120, 15000, 0)}, 20000.0f);
    ASSERT_EQ(capped.size(), kMaxBeats);
    EXPECT_FALSE(capped.back().terminal);
    // Beat 19,999, the last that fits, at 0.5 s each. Had the second marker still been added, the
    // last time would be 15000.
    EXPECT_FLOAT_EQ(capped.back().time, 9999.5f);
    // A tempo so high that the float count is past every integer: saturated, then capped.
    const auto fast = expand_beats(std::vector{marker(3e38f, 0, 0)}, 10.0f);
    // 10 s at 3e38 BPM is about 5e37 beats. Converting a float that large to an integer is
    // undefined in C++, so the count must be limited before the conversion.
    EXPECT_EQ(fast.size(), kMaxBeats);
}

TEST(WaveformBeats, TicksTwelveVerticesEachInTheirColours)
{
    const std::vector<BeatEntry> beats{
        {0.0f, false, 0}, {0.5f, false, 1}, {9.99f, true, 2}, {5.0f, false, 8}};
    // At 100 frames a second, 9.99 s is frame 999, the last of 1000, and lands exactly on x = 1.
    // Twelve vertices for each of the four beats make 48, in the order of the input even where
    // times go back.
    const auto v = build_tick_vertices(beats, 100.0f, 1000);
    ASSERT_EQ(v.size(), 48u);
    const Rgba blue{0.15f, 0.45f, 1.0f, 1.0f};
    const Rgba white{1, 1, 1, 1};
    const Rgba red{1.0f, 0.05f, 0.05f, 1.0f};
    // Every fourth beat number is white (0 and 8) and the others blue; a terminal beat is red. The
    // number decides, not the place in the list: the last beat is fourth but has number 8.
    const std::vector<Rgba> colours{white, blue, red, white};
    for (std::size_t b = 0; b < beats.size(); ++b) {
        const float x = beats[b].time * 100.0f / 999.0f * 2.0f - 1.0f;
        for (std::size_t k = 0; k < 12; ++k) {
            const auto& t = v[12 * b + k];
            EXPECT_FLOAT_EQ(t.x, x);
            EXPECT_EQ((Rgba{t.r, t.g, t.b, t.a}), colours[b]) << b;
        }
    }
    // Top tick then bottom tick, each two triangles of a zero-width rectangle.
    const std::vector<std::pair<float, float>> corners{
        {0.8666667f, -1}, {0.8666667f, 1},  {1, 1},   {0.8666667f, -1}, {1, 1},           {1, -1}, {-1, -1},
        {-1, 1},          {-0.8666667f, 1}, {-1, -1}, {-0.8666667f, 1}, {-0.8666667f, -1}};
    // Both sides of a tick share one x, so only the side value, -1 or 1, tells its left and right
    // corners apart. The winding and order are checked on the first beat.
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_FLOAT_EQ(v[k].y, corners[k].first) << k;
        EXPECT_FLOAT_EQ(v[k].side, corners[k].second) << k;
    }
    // With one frame the divisor length - 1 is 0, so no tick has a position.
    EXPECT_TRUE(build_tick_vertices(beats, 100.0f, 1).empty());
}

TEST(WaveformBeats, GridThroughTheManager)
{
    ManagerRig rig;
    // Attached before the first load, so the later checks for an empty log cover every step of
    // this test.
    qm::test::LogCapture log({qm::log::logger("waveform")});
    rig.put_rwf("k", rwf(1, 1000)); // 10 s at 100 frames a second
    rig.put_bg("k", beatgrid_bytes({marker(120, 0, 0)}));
    ASSERT_TRUE(rig.manager.load_waveform_file(1, "k"));
    EXPECT_EQ(rig.look(1, [](WaveformRenderer& r) { return r.beat_vertex_count(); }), 240u);
    ASSERT_EQ(rig.gpu->ticks.size(), 240u);
    for (std::size_t beat = 0; beat < 20; ++beat) {
        // Green alone tells the three tick colours apart: 1.0 is white, 0.45 blue and 0.05 red.
        const bool white = rig.gpu->ticks[12 * beat].g == 1.0f;
        EXPECT_EQ(white, beat % 4 == 0) << beat;
    }

    // A beat grid that arrives after its waveform; a terminal marker's own tick is red.
    rig.put_bg("k", beatgrid_bytes({marker(120, 0, 4), marker(120, 2, 0, true)}));
    // Reads only the beat grid again. The waveform stays loaded and still supplies the length and
    // rate that place the ticks.
    rig.manager.load_beatgrid(1);
    ASSERT_EQ(rig.gpu->ticks.size(), 12u * 20);
    // Number 4 would be white as a multiple of four; the terminal flag takes precedence.
    EXPECT_FLOAT_EQ(rig.gpu->ticks[12 * 4].g, 0.05f); // the terminal marker, beat number 4
    EXPECT_FLOAT_EQ(rig.gpu->ticks[12 * 5].g, 0.45f); // the beat after it
    EXPECT_TRUE(log.lines().empty());

    // Deleting the .bg removes the ticks without a word; the markers go too.
    std::filesystem::remove(rig.cache / "k.bg");
    // The beat grid is optional: the reload succeeds without it, but must not leave the old ticks
    // over the new data.
    ASSERT_TRUE(rig.manager.reload_deck_waveform(1));
    EXPECT_TRUE(rig.gpu->ticks.empty());
    EXPECT_EQ(rig.look(1, [](WaveformRenderer& r) { return r.markers().size(); }), 0u);
    EXPECT_TRUE(log.lines().empty());

    // A file that does not decode: one ERROR naming the path, and no ticks.
    rig.put_bg("k", {0xc1, 0x00});
    rig.manager.load_beatgrid(1);
    EXPECT_TRUE(rig.gpu->ticks.empty());
    ASSERT_EQ(log.lines().size(), 1u);
    // Only the start is compared, since the decoder's own reason follows the last colon.
    EXPECT_EQ(log.count_starting("error Failed to decode beatgrid " + (rig.cache / "k.bg").string() + ": "),
              1u)
        << log.lines()[0];
}

} // namespace
} // namespace qm::waveform::test
