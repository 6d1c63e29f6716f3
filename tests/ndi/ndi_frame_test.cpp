// The NDI frame without GL: the decks' loads from the cache (the feed simulator's files and python3-msgpack
// ones), the zoom, the beat and cue lines, the lane layout with its texts and cue labels, the plain bands,
// and the playheads' easing on a hand-driven clock.
#include "fake_runtime.hpp"
#include "memory_target.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "ndi/ndi_compose.hpp"
#include "ndi/ndi_deck_data.hpp"
#include "ndi/ndi_output_loop.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "waveform/cache_bytes.hpp"
#include "waveform/shared_waveforms.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm::ndi::test {
namespace {

using namespace std::chrono_literals;
using qm::test::LogCapture;
using waveform::test::marker;
using waveform::test::rwf;

const std::string kKey = "0123456789abcdef0123456789abcdef";

// A cache folder of the test's own.
struct Cache
{
    qm::test::TempDir dir{"qm-ndi-frame"};
    std::filesystem::path folder = dir.path() / "cache";

    Cache() { std::filesystem::create_directories(folder); }
    void put(const std::string& key, const char* extension, const std::vector<std::uint8_t>& bytes) const
    {
        qm::test::write_text(folder / (key + extension), std::string(bytes.begin(), bytes.end()));
    }
    std::optional<std::filesystem::path> dir_or_none() const { return folder; }
};

// Runs Debian's python with python3-msgpack on `script` (its arguments after it); fails the test if it fails.
void run_python(const std::filesystem::path& scratch, const char* script,
                const std::vector<std::string>& args)
{
    std::vector<std::string> argv{qm::test::kPython, "-B", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto log = scratch / "python.log";
    const auto run = qm::test::run_to_end(argv, log, 30s);
    ASSERT_TRUE(run && run->exit_code == 0) << qm::test::read_text(log);
}

// A .bg with `markers` ([bpm, position, beats to next, terminal] each) and a .cues with `cues`
// ([time, name, hot] each), both written by python3-msgpack as the feed sends them.
constexpr const char* kWriteCacheFiles = R"(
import json, msgpack, sys
folder, key, markers, cues = sys.argv[1], sys.argv[2], json.loads(sys.argv[3]), json.loads(sys.argv[4])
grid = {"Hash": key.encode(), "Total": 0, "Markers": [
    {"Bpm": m[0], "Position": m[1], "BeatsToNext": m[2], "Terminal": m[3]} for m in markers]}
with open(f"{folder}/{key}.bg", "wb") as f:
    f.write(msgpack.packb(grid, use_bin_type=True, use_single_float=True))
listed = {"Hash": key.encode(), "Cues": [{"Time": c[0], "Name": c[1], "Hotcue": c[2]} for c in cues]}
with open(f"{folder}/{key}.cues", "wb") as f:
    f.write(msgpack.packb(listed, use_bin_type=True, use_single_float=True))
)";

bool white(const waveform::WaveformVertex& v)
{
    return v.r == 1.0f && v.g == 1.0f && v.b == 1.0f;
}

// ---- zoom and waveform loads ----

TEST(NdiDeckData, ZoomFitsTheWindowSecondsAndIgnoresBadWindows)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ(ndi_waveform_zoom(44100, 441, 30001, 4.0f), 75.0f);
    EXPECT_FLOAT_EQ(ndi_waveform_zoom(44100, 441, 30001, 10.0f), 30.0f);
    EXPECT_FLOAT_EQ(ndi_waveform_zoom(44100, 1, 2, 4.0f), 0.01f);
    EXPECT_FLOAT_EQ(ndi_waveform_zoom(44100, 441, 30001, nan), 0.01f);

    Cache cache;
    cache.put(kKey, ".rwf", rwf(1, 30001));
    NdiRenderer renderer;
    load_ndi_waveform(renderer, 2, kKey, cache.dir_or_none());
    EXPECT_FLOAT_EQ(renderer.zoom[2], 75.0f);
    EXPECT_FLOAT_EQ(renderer.zoom[0], kInitialNdiZoom) << "other decks keep theirs";
    EXPECT_EQ(renderer.decks[2].waveform_vertex_count, 6u * 30000 + 2);
    set_ndi_window_seconds(renderer, 10.0f);
    EXPECT_FLOAT_EQ(renderer.zoom[2], 30.0f);
    EXPECT_FLOAT_EQ(renderer.zoom[0], kInitialNdiZoom);
    for (const float ignored : {0.0f, -1.0f, nan, std::numeric_limits<float>::infinity()}) {
        set_ndi_window_seconds(renderer, ignored);
        EXPECT_FLOAT_EQ(renderer.window_seconds, 10.0f) << ignored;
        EXPECT_FLOAT_EQ(renderer.zoom[2], 30.0f) << ignored;
    }

    // A one-frame file, or one whose sample rate or samples per pixel is below 1, is stored and keeps
    // the zoom.
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    for (const Case& c : {
             Case{"one frame", rwf(1, 1)},
             Case{"sample rate 0", rwf(1, 1000, {}, {}, 0, 441)},
             Case{"samples per pixel 0", rwf(1, 1000, {}, {}, 44100, 0)},
         }) {
        SCOPED_TRACE(c.what);
        cache.put(kKey, ".rwf", c.bytes);
        load_ndi_waveform(renderer, 2, kKey, cache.dir_or_none());
        ASSERT_TRUE(renderer.decks[2].has_waveform());
        EXPECT_FLOAT_EQ(renderer.zoom[2], 30.0f);
        EXPECT_FLOAT_EQ(renderer.zoom[0], kInitialNdiZoom);
        set_ndi_window_seconds(renderer, 5.0f);
        EXPECT_FLOAT_EQ(renderer.zoom[2], 30.0f) << "a new window leaves it too";
        set_ndi_window_seconds(renderer, 10.0f);
    }
    // The one-frame file has no line to draw.
    cache.put(kKey, ".rwf", rwf(1, 1));
    load_ndi_waveform(renderer, 2, kKey, cache.dir_or_none());
    EXPECT_EQ(renderer.decks[2].waveform_vertex_count, 0u);
    renderer.deck_count = 4;
    EXPECT_FALSE(plan_ndi_frame(renderer).decks[2].drawn);
}

// The output shows the windows' copy of a track: one parsed waveform in the process, however many
// show it; a rewritten file is read afresh.
TEST(NdiDeckData, TheOutputSharesTheWindowsWaveform)
{
    Cache cache;
    cache.put(kKey, ".rwf", rwf(1, 3001));
    const auto path = cache.folder / (kKey + ".rwf");
    const auto shown = waveform::SharedWaveforms::process().load(path).waveform;
    ASSERT_TRUE(shown);
    NdiRenderer renderer;
    load_ndi_waveform(renderer, 0, kKey, cache.dir_or_none());
    load_ndi_waveform(renderer, 3, kKey, cache.dir_or_none());
    EXPECT_EQ(renderer.decks[0].waveform, shown);
    EXPECT_EQ(renderer.decks[3].waveform, shown);

    cache.put(kKey, ".rwf", rwf(1, 2001));
    load_ndi_waveform(renderer, 0, kKey, cache.dir_or_none());
    ASSERT_TRUE(renderer.decks[0].has_waveform());
    EXPECT_NE(renderer.decks[0].waveform, shown);
    EXPECT_EQ(renderer.decks[0].waveform->length, 2001);
    EXPECT_EQ(renderer.decks[3].waveform, shown) << "a deck not loaded again keeps its copy";
}

TEST(NdiDeckData, FeedSimulatorFilesLoadAndAMissingWaveformClearsTheDeck)
{
    Cache cache;
    if (!qm::test::python_has_msgpack(cache.dir.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    const auto dump = cache.dir.path() / "dump";
    const auto log = cache.dir.path() / "dump.log";
    const auto run = qm::test::run_to_end(
        {qm::test::kPython, "-B", qm::test::kFeedSim, "--dump", dump.string()}, log, 30s);
    ASSERT_TRUE(run && run->exit_code == 0) << qm::test::read_text(log);
    const auto manifest = nlohmann::json::parse(qm::test::read_text(dump / "manifest.json"));
    const std::string key = manifest["track"]["key"];
    const int frames = manifest["track"]["frames"];
    // The feed stores each transfer's payload as it came: here the named-field forms.
    cache.put(key, ".rwf", qm::test::read_bytes(dump / "track.rwf").value());
    cache.put(key, ".bg", qm::test::read_bytes(dump / "beatgrid_payload.name.bin").value());
    cache.put(key, ".cues", qm::test::read_bytes(dump / "cues_payload.name.bin").value());

    NdiRenderer renderer;
    load_ndi_waveform(renderer, 1, key, cache.dir_or_none());
    const NdiDeck& deck = renderer.decks[1];
    ASSERT_TRUE(deck.has_waveform());
    EXPECT_EQ(deck.waveform->length, frames);
    EXPECT_EQ(deck.waveform_vertex_count, 6u * (frames - 1) + 2);
    // 800 frames at 100 a second: 7.99 s over the 4 s window.
    EXPECT_FLOAT_EQ(renderer.zoom[1], 799.0f * 441.0f / 44100.0f / 4.0f);
    // 16 beats to the terminal marker and its own red tick.
    ASSERT_TRUE(deck.beat_vertices);
    ASSERT_EQ(deck.beat_vertices->size(), 4u * 17);
    EXPECT_EQ((*deck.beat_vertices)[4 * 16].r, 1.0f);
    EXPECT_EQ((*deck.beat_vertices)[4 * 16].g, 0.0f);
    ASSERT_TRUE(deck.cue_vertices);
    EXPECT_EQ(deck.cue_vertices->size(), 2 * deck.cues.size());
    EXPECT_EQ(deck.cues.front().name, "1 Intro");

    // A key without a cached .rwf clears the deck: no waveform, ticks or cue lines (its grid and cues
    // are read again all the same).
    const std::string other = "ffffffffffffffffffffffffffffffff";
    cache.put(other, ".cues", qm::test::read_bytes(dump / "cues_payload.name.bin").value());
    load_ndi_waveform(renderer, 1, other, cache.dir_or_none());
    EXPECT_FALSE(deck.has_waveform());
    EXPECT_EQ(deck.waveform_vertex_count, 0u);
    EXPECT_FALSE(deck.beat_vertices);
    EXPECT_FALSE(deck.cue_vertices);
    EXPECT_TRUE(deck.markers.empty());
    EXPECT_FALSE(deck.cues.empty());
}

TEST(NdiDeckData, BeatGridAndCuesFromPythonMsgpack)
{
    Cache cache;
    if (!qm::test::python_has_msgpack(cache.dir.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    // 10 s at 100 frames a second.
    const auto ten_seconds = rwf(1, 1000);
    struct Case
    {
        const char* name;
        const char* markers;
        std::size_t beats;
        std::vector<std::size_t> white;
        std::vector<std::size_t> red;
    };
    const Case cases[] = {
        {"one marker at 0.5 s, 120 BPM", "[[120, 0.5, 0, false]]", 19, {0, 4, 8, 12, 16}, {}},
        // The second marker is not later: the first adds only its own tick and nothing to the count.
        {"a marker not later", "[[120, 2.0, 4, false], [120, 2.0, 0, false]]", 1 + 16, {0, 1, 5, 9, 13}, {}},
        {"last BPM 0", "[[120, 1.0, 2, false], [0, 2.0, 0, false]]", 3, {0}, {}},
        // A terminal marker's own tick is red; the beats after it are counted on.
        {"terminal", "[[120, 1.0, 2, false], [120, 2.0, 0, true]]", 3 + 15, {0, 4, 8, 12, 16}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(
            run_python(cache.dir.path(), kWriteCacheFiles, {cache.folder.string(), kKey, c.markers, "[]"}));
        cache.put(kKey, ".rwf", ten_seconds);
        NdiRenderer renderer;
        load_ndi_waveform(renderer, 0, kKey, cache.dir_or_none());
        const auto& lines = renderer.decks[0].beat_vertices;
        ASSERT_TRUE(lines);
        ASSERT_EQ(lines->size(), 4 * c.beats);
        for (std::size_t beat = 0; beat < c.beats; ++beat) {
            const auto& v = (*lines)[4 * beat];
            // Four vertices a beat: top tick from 1 to 0.7, bottom tick from -1 to -0.7, one colour.
            EXPECT_EQ((*lines)[4 * beat + 1].y, 0.7f);
            EXPECT_EQ((*lines)[4 * beat + 2].y, -1.0f);
            EXPECT_EQ((*lines)[4 * beat + 3].y, -0.7f);
            EXPECT_EQ(v.y, 1.0f);
            const bool is_red = std::find(c.red.begin(), c.red.end(), beat) != c.red.end();
            const bool is_white = std::find(c.white.begin(), c.white.end(), beat) != c.white.end();
            if (is_red) {
                EXPECT_TRUE(v.r == 1.0f && v.g == 0.0f && v.b == 0.0f) << beat;
            } else if (is_white) {
                EXPECT_TRUE(white(v)) << beat;
            } else {
                EXPECT_TRUE(v.r == 0.1f && v.g == 0.1f && v.b == 1.0f) << beat;
            }
        }
    }
    {
        SCOPED_TRACE("19 entries start at 0.5 s and end at 9.5 s");
        ASSERT_NO_FATAL_FAILURE(run_python(cache.dir.path(), kWriteCacheFiles,
                                           {cache.folder.string(), kKey, "[[120, 0.5, 0, false]]", "[]"}));
        NdiRenderer renderer;
        load_ndi_waveform(renderer, 0, kKey, cache.dir_or_none());
        const auto& w = *renderer.decks[0].waveform;
        EXPECT_FLOAT_EQ(renderer.decks[0].beat_vertices->front().x, ndi_track_x(0.5, w));
        EXPECT_FLOAT_EQ(renderer.decks[0].beat_vertices->back().x, ndi_track_x(9.5, w));
    }

    // Cues that arrive before the waveform are kept and drawn once it loads; empty names get lines.
    ASSERT_NO_FATAL_FAILURE(
        run_python(cache.dir.path(), kWriteCacheFiles,
                   {cache.folder.string(), kKey, "[]", R"([[1.0, "Drop", true], [2.5, "", false]])"}));
    std::filesystem::remove(cache.folder / (kKey + ".rwf"));
    NdiRenderer renderer;
    load_ndi_cues(renderer, 3, kKey, cache.dir_or_none());
    EXPECT_EQ(renderer.decks[3].cues.size(), 2u);
    EXPECT_FALSE(renderer.decks[3].cue_vertices);
    cache.put(kKey, ".rwf", ten_seconds);
    load_ndi_waveform(renderer, 3, kKey, cache.dir_or_none());
    const auto& cue_lines = renderer.decks[3].cue_vertices;
    ASSERT_TRUE(cue_lines);
    ASSERT_EQ(cue_lines->size(), 4u);
    const auto& w = *renderer.decks[3].waveform;
    EXPECT_FLOAT_EQ((*cue_lines)[0].x, ndi_track_x(1.0, w));
    EXPECT_EQ((*cue_lines)[0].y, 1.0f);
    EXPECT_EQ((*cue_lines)[1].y, -1.0f);
    EXPECT_FLOAT_EQ((*cue_lines)[0].g, 0.85f); // hot: green
    EXPECT_FLOAT_EQ((*cue_lines)[2].r, 0.85f); // the other: red
    EXPECT_FLOAT_EQ((*cue_lines)[2].x, ndi_track_x(2.5, w));

    // Deck 6 (index 6) changes nothing.
    const NdiRenderer before = renderer;
    load_ndi_waveform(renderer, 6, kKey, cache.dir_or_none());
    load_ndi_beatgrid(renderer, 6, kKey, cache.dir_or_none());
    load_ndi_cues(renderer, 6, kKey, cache.dir_or_none());
    for (std::size_t k = 0; k < kNdiDecks; ++k) {
        EXPECT_EQ(renderer.decks[k].waveform, before.decks[k].waveform) << k;
        EXPECT_EQ(renderer.decks[k].cue_vertices, before.decks[k].cue_vertices) << k;
        EXPECT_EQ(renderer.zoom[k], before.zoom[k]) << k;
    }
}

TEST(NdiDeckData, UndecodableFilesLogTheirKey)
{
    Cache cache;
    cache.put(kKey, ".rwf", rwf(1, 1000));
    cache.put(kKey, ".bg", {0xc1, 0x00});
    cache.put(kKey, ".cues", {0x92, 0x01});
    LogCapture logs({log::logger("waveform_ndi")});
    NdiRenderer renderer;
    load_ndi_waveform(renderer, 0, kKey, cache.dir_or_none());
    EXPECT_TRUE(renderer.decks[0].has_waveform());
    EXPECT_TRUE(renderer.decks[0].markers.empty());
    EXPECT_TRUE(renderer.decks[0].cues.empty());
    const auto lines = logs.lines();
    const auto has = [&](const std::string& start) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(has("error NDI: failed to decode beatgrid " + kKey + ": "))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("error NDI: failed to decode cues " + kKey + ": ")) << ::testing::PrintToString(lines);
    // A missing file is no failure.
    std::filesystem::remove(cache.folder / (kKey + ".cues"));
    const auto before = logs.lines().size();
    load_ndi_cues(renderer, 0, kKey, cache.dir_or_none());
    EXPECT_EQ(logs.lines().size(), before);
}

// ---- the frame's layout ----

const NdiText* find_text(const NdiFramePlan& plan, const std::string& prefix)
{
    for (const NdiText& text : plan.texts) {
        if (text.text.rfind(prefix, 0) == 0) {
            return &text;
        }
    }
    return nullptr;
}

NdiRenderer sized(int width, int height, unsigned lanes, bool full_ui = true)
{
    NdiRenderer renderer;
    renderer.width = width;
    renderer.height = height;
    renderer.deck_count = static_cast<std::uint8_t>(lanes);
    renderer.full_ui = full_ui;
    return renderer;
}

TEST(NdiFrameLayout, LanesBoxesAndTrackTexts)
{
    const NdiLaneGeometry g = ndi_lane_geometry(1280.0f, 720.0f, 4);
    EXPECT_FLOAT_EQ(g.lane_height, 180.0f);
    EXPECT_FLOAT_EQ(g.content_height, 162.0f);
    EXPECT_FLOAT_EQ(g.inset, 9.0f);
    EXPECT_FLOAT_EQ(g.waveform_right, 893.44f);
    EXPECT_FLOAT_EQ(g.text_left, 913.44f);
    const std::array<float, 4> boxes{913.44f, 944.69f, 975.94f, 1007.19f};
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_FLOAT_EQ(g.beat_box_left[j], boxes[j]) << j;
    }

    NdiRenderer renderer = sized(1280, 720, 4);
    renderer.texts[0] =
        NdiDeckTexts{"Copper Pulse", "Fader Kids", "00:00:01:00", "00:01:02:03", 124.0f, true, 2};
    NdiFramePlan plan = plan_ndi_frame(renderer);
    // Per lane: background, waveform area, panel, four beat boxes: seven rectangles.
    EXPECT_EQ(plan.rects.size(), 4u * 7 * 6);
    const NdiText* title = find_text(plan, "Track:\nCopper Pulse");
    const NdiText* artist = find_text(plan, "Artist:\nFader Kids");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(artist, nullptr);
    EXPECT_FLOAT_EQ(title->top, 53.0f);
    EXPECT_FLOAT_EQ(title->height, 36.5f);
    EXPECT_FLOAT_EQ(artist->top, 94.5f);
    EXPECT_FLOAT_EQ(artist->height, 36.5f);
    const NdiText* bpm = find_text(plan, "124.00");
    ASSERT_NE(bpm, nullptr);
    EXPECT_EQ(bpm->font, NdiFont::sans_serif);
    const NdiText* position = find_text(plan, "00:01:02:03");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->font, NdiFont::seven_segment);
    EXPECT_TRUE(position->right_aligned);
    EXPECT_FLOAT_EQ(position->size, 26.0f);
    EXPECT_EQ(position->colour, (NdiTextColour{210, 210, 210}));
    // The clip box rounds outwards.
    EXPECT_EQ(title->clip_left(), 913);
    EXPECT_EQ(title->clip_right(), static_cast<int>(std::ceil(913.44f + title->width)));
    EXPECT_EQ(artist->clip_bottom(), 131);

    // Six lanes leave one line: title and artist joined by an em dash, or the one that is set.
    renderer.deck_count = 6;
    renderer.texts[1] = NdiDeckTexts{"", "Only Artist", "", "", 0.0f, false, 0};
    plan = plan_ndi_frame(renderer);
    ASSERT_NE(find_text(plan, "Copper Pulse \u2014 Fader Kids"), nullptr);
    ASSERT_NE(find_text(plan, "Only Artist"), nullptr);
    EXPECT_FLOAT_EQ(find_text(plan, "Copper Pulse")->height, 17.25f + 2.0f);
    // The lines between the beat boxes and the offset timecode: floor((content - 34 - 6 - 44) / 17.25).
    // Two or three lines join title and artist by a line break; four or more keep the labelled boxes.
    struct Case
    {
        int height;
        unsigned lanes;
        int lines;
        const char* text;
    };
    for (const Case& c : {
             Case{720, 5, 2, "Copper Pulse\nFader Kids"}, // content 129.6
             Case{800, 5, 3, "Copper Pulse\nFader Kids"}, // content 144
             Case{720, 3, 7, "Track:\nCopper Pulse"},     // content 216
         }) {
        SCOPED_TRACE(testing::Message() << c.height << " px, " << c.lanes << " lanes");
        renderer.height = c.height;
        renderer.deck_count = static_cast<std::uint8_t>(c.lanes);
        plan = plan_ndi_frame(renderer);
        const NdiText* text = find_text(plan, c.text);
        ASSERT_NE(text, nullptr);
        EXPECT_FLOAT_EQ(text->top,
                        0.05f * static_cast<float>(c.height) / static_cast<float>(c.lanes) + 44.0f);
        if (c.lines < 4) {
            EXPECT_EQ(text->text, c.text) << "one text, no labels";
            EXPECT_FLOAT_EQ(text->height, static_cast<float>(c.lines) * 17.25f + 2.0f);
            EXPECT_EQ(find_text(plan, "Track:"), nullptr);
            EXPECT_EQ(find_text(plan, "Artist:"), nullptr);
        }
    }
}

// The lanes' backgrounds come first and fill the frame in the backdrop colour (the GL target clears to
// it instead of drawing them); every later rectangle stays inside one lane, so drawing it after all the
// backgrounds gives the picture it gave after its own. The plain frame clears to transparent.
TEST(NdiFrameLayout, TheLanesBackgroundsLeadAndFillTheFrame)
{
    struct Case
    {
        int width;
        int height;
        unsigned lanes;
    };
    for (const Case c : {Case{1280, 720, 4}, Case{1280, 720, 6}, Case{1366, 768, 5}, Case{1920, 1080, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.lanes << " lanes");
        const NdiFramePlan plan = plan_ndi_frame(sized(c.width, c.height, c.lanes));
        ASSERT_EQ(plan.backdrop_vertices, 6u * c.lanes);
        ASSERT_EQ(plan.rects.size(), 7u * 6u * c.lanes);
        EXPECT_FLOAT_EQ(plan.backdrop[0], 0.012983f);
        EXPECT_FLOAT_EQ(plan.backdrop[3], 1.0f);
        // Frame coordinates: y from 1 (top) to -1 (bottom); lane k's rectangle spans its vertices' range.
        const auto y_range = [&](std::size_t first) {
            const auto [low, high] =
                std::minmax_element(plan.rects.begin() + static_cast<std::ptrdiff_t>(first),
                                    plan.rects.begin() + static_cast<std::ptrdiff_t>(first + 6),
                                    [](const auto& a, const auto& b) { return a.y < b.y; });
            return std::pair{low->y, high->y};
        };
        float top = 1.0f;
        for (std::size_t k = 0; k < c.lanes; ++k) {
            for (std::size_t v = 6 * k; v < 6 * k + 6; ++v) {
                EXPECT_EQ((std::array{plan.rects[v].r, plan.rects[v].g, plan.rects[v].b, plan.rects[v].a}),
                          plan.backdrop);
                EXPECT_TRUE(plan.rects[v].x == -1.0f || plan.rects[v].x == 1.0f) << v;
            }
            const auto [bottom, lane_top] = y_range(6 * k);
            EXPECT_NEAR(lane_top, top, 1e-6f) << "lane " << k << " starts where the one above ends";
            top = bottom;
        }
        EXPECT_NEAR(top, -1.0f, 1e-6f);
        const float lane = 2.0f / static_cast<float>(c.lanes);
        for (std::size_t first = plan.backdrop_vertices; first < plan.rects.size(); first += 6) {
            const auto [bottom, rect_top] = y_range(first);
            const float k = std::floor((1.0f - rect_top) / lane + 1e-4f);
            EXPECT_GE(bottom, 1.0f - (k + 1.0f) * lane - 1e-5f)
                << "rectangle at " << first << " leaves lane " << k;
        }
    }
    const NdiFramePlan plain = plan_ndi_frame(sized(1280, 720, 4, false));
    EXPECT_EQ(plain.backdrop_vertices, 0u);
    EXPECT_EQ(plain.backdrop[3], 0.0f);
}

TEST(NdiFrameLayout, PlainVariantDrawsBandsOnly)
{
    Cache cache;
    cache.put(kKey, ".rwf", rwf(1, 1000));
    NdiRenderer renderer = sized(1280, 720, 4, false);
    for (std::uint64_t k = 0; k < 4; ++k) {
        load_ndi_waveform(renderer, k, kKey, cache.dir_or_none());
    }
    const NdiFramePlan plan = plan_ndi_frame(renderer);
    EXPECT_TRUE(plan.rects.empty());
    EXPECT_TRUE(plan.overlay.empty()) << "no playhead";
    EXPECT_TRUE(plan.texts.empty());
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(plan.decks[k].drawn);
        EXPECT_FALSE(plan.decks[k].viewport);
        EXPECT_FLOAT_EQ(plan.decks[k].uniforms.y_offset, 1.0f - (2.0f * float(k) + 1.0f) / 4.0f);
        EXPECT_FLOAT_EQ(plan.decks[k].uniforms.y_scale, 1.08f / 4.0f);
        EXPECT_FLOAT_EQ(plan.decks[k].uniforms.zoom, 999.0f * 441.0f / 44100.0f / 4.0f);
    }
    EXPECT_FALSE(plan.decks[4].drawn) << "beyond the deck count";
}

TEST(NdiFrameLayout, CueLabelsAreCutPushedAndClamped)
{
    // 1000 frames at 100 a second; the playhead at 5 s and zoom 2.4975 show 3 s to 7 s.
    Cache cache;
    cache.put(kKey, ".rwf", rwf(1, 1000));
    NdiRenderer renderer = sized(1280, 720, 4);
    load_ndi_waveform(renderer, 0, kKey, cache.dir_or_none());
    renderer.shown_position[0] = 5.0;
    const NdiLaneGeometry g = ndi_lane_geometry(1280.0f, 720.0f, 4);
    const float seconds_per_px = 4.0f / g.waveform_width;
    auto& cues = renderer.decks[0].cues;
    const std::string long_name = "A cue name that is longer than twenty-four characters";
    cues = {
        {5.0f, long_name, true},                                    // at the playhead
        {6.99f, "Near the edge", false},                            // pushed left
        {3.0f - 150.0f * seconds_per_px, "Left of the area", true}, // kept, clamped to the left edge
        {3.0f - 250.0f * seconds_per_px, "Too far left", true},     // dropped
        {7.5f, "Right of the area", false},                         // dropped
        {4.0f, "", false},                                          // a line without a flag
        {4.5f,
         "\xff\xfe"
         "bad\xc3",
         false}, // not UTF-8
    };
    const NdiFramePlan plan = plan_ndi_frame(renderer);
    // Lane 0's playhead, its four flags, then the other three lanes' playheads.
    ASSERT_EQ(plan.overlay.size(), 6u * (4 + 4));
    const auto flag_left = [&](std::size_t i) {
        return (plan.overlay[6 * (i + 1)].x + 1.0f) / 2.0f * 1280.0f;
    };
    const auto flag_right = [&](std::size_t i) {
        return (plan.overlay[6 * (i + 1) + 1].x + 1.0f) / 2.0f * 1280.0f;
    };
    const NdiText* cut = find_text(plan, "A cue name");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->text, long_name.substr(0, 24));
    EXPECT_FLOAT_EQ(cut->size, 11.0f);
    EXPECT_EQ(cut->colour, (NdiTextColour{20, 20, 20}));
    EXPECT_NEAR(flag_right(0) - flag_left(0), 24 * 6.3f + 8.0f, 0.01f);
    EXPECT_NEAR(flag_left(0), g.margin + g.waveform_width / 2.0f, 0.05f);
    EXPECT_FLOAT_EQ(plan.overlay[6].r, 0.34f); // hot: green flag
    EXPECT_FLOAT_EQ(plan.overlay[6].a, 0.9f);
    ASSERT_NE(find_text(plan, "Near the edge"), nullptr);
    EXPECT_NEAR(flag_right(1), g.waveform_right, 0.01f);
    EXPECT_FLOAT_EQ(plan.overlay[12].r, 0.85f);
    ASSERT_NE(find_text(plan, "Left of the area"), nullptr);
    EXPECT_NEAR(flag_left(2), g.margin, 0.01f);
    EXPECT_EQ(find_text(plan, "Too far left"), nullptr);
    EXPECT_EQ(find_text(plan, "Right of the area"), nullptr);
    const NdiText* replaced = find_text(plan, "\xef\xbf\xbd");
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->text, "\xef\xbf\xbd\xef\xbf\xbd"
                              "bad\xef\xbf\xbd");
    EXPECT_NEAR(flag_right(3) - flag_left(3), 6 * 6.3f + 8.0f, 0.01f);

    // The cut counts code points and never splits one.
    std::size_t characters = 0;
    const std::string wide = std::string(23, 'x') + "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5"; // two U+1F3B5
    EXPECT_EQ(ndi_cue_label(wide, characters), std::string(23, 'x') + "\xf0\x9f\x8e\xb5");
    EXPECT_EQ(characters, 24u);
}

// ---- easing through the thread's pass ----

TEST(NdiFrameLayout, PlayheadsJumpOverASecondAndEaseAQuarterPerFrame)
{
    FakeRuntime fake;
    ASSERT_TRUE(fake.loaded());
    auto queue = make_ndi_command_queue();
    NdiCommandSender sender(queue);
    auto live = std::make_shared<feed::LiveDeckState>();
    auto clock = std::make_shared<io::ManualClock>();
    NdiOutputLoop loop(NdiLoopConfig{queue, live, clock,
                                     std::make_unique<MemoryTarget>(std::make_shared<MemoryTargetLog>()),
                                     fake_ndi_path(), std::nullopt});
    sender.set_enabled(true);
    sender.set_frame_rate(25.0);
    const auto frame_at = [&](double position) {
        feed::DeckNumbers numbers;
        numbers.position = position;
        live->publish_deck_numbers(0, numbers);
        clock->advance(40ms);
        loop.step();
        return loop.renderer().shown_position[0];
    };
    EXPECT_DOUBLE_EQ(frame_at(30.0), 30.0) << "a jump above one second is drawn at once";
    EXPECT_DOUBLE_EQ(frame_at(31.0), 30.25);
    EXPECT_DOUBLE_EQ(frame_at(31.0), 30.4375);
    EXPECT_DOUBLE_EQ(frame_at(29.0), 29.0) << "1.4375 s back";
}

} // namespace
} // namespace qm::ndi::test
