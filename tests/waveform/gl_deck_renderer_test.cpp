// The GL deck renderer read back: colour styles, static and scrolling views, ticks, loop, bloom, sizes
// and the redraw decision. Expected colours come from a CPU copy of the shader formulas.
#include "waveform/gl_deck_renderer.hpp"

#include "waveform/gl/gl_fixture.hpp"
#include "waveform_fixtures.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace qm::waveform::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---- CPU reference of the waveform fragment stage ----

float lum_of(const Rgb& c)
{
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

float smooth(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

Rgb mix(const Rgb& a, const Rgb& b, float t)
{
    return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}

Rgb scaled(const Rgb& c, float k)
{
    return {c[0] * k, c[1] * k, c[2] * k};
}

Rgb rgb_to_hsv(const Rgb& c)
{
    const float hi = std::max({c[0], c[1], c[2]});
    const float lo = std::min({c[0], c[1], c[2]});
    const float delta = hi - lo;
    float h = 0.0f;
    float s = 0.0f;
    if (delta > 0.00001f) {
        s = delta / hi;
        if (hi == c[0]) {
            h = (c[1] - c[2]) / delta;
            if (h < 0.0f) {
                h += 6.0f;
            }
        } else if (hi == c[1]) {
            h = 2.0f + (c[2] - c[0]) / delta;
        } else {
            h = 4.0f + (c[0] - c[1]) / delta;
        }
        h /= 6.0f;
    }
    return {h, s, hi};
}

Rgb hsv_to_rgb(const Rgb& c)
{
    const float chroma = c[2] * c[1];
    const float h6 = c[0] * 6.0f;
    const float x = chroma * (1.0f - std::abs(h6 - 2.0f * std::floor(h6 / 2.0f) - 1.0f));
    const float m = c[2] - chroma;
    Rgb rgb = h6 < 1.0f   ? Rgb{chroma, x, 0}
              : h6 < 2.0f ? Rgb{x, chroma, 0}
              : h6 < 3.0f ? Rgb{0, chroma, x}
              : h6 < 4.0f ? Rgb{0, x, chroma}
              : h6 < 5.0f ? Rgb{x, 0, chroma}
                          : Rgb{chroma, 0, x};
    return {rgb[0] + m, rgb[1] + m, rgb[2] + m};
}

Rgb styled(const Rgb& base, int style, const Rgb& hsv)
{
    const float lum = lum_of(base);
    const auto clamp3 = [](Rgb c, float hi) {
        for (float& v : c) {
            v = std::clamp(v, 0.0f, hi);
        }
        return c;
    };
    switch (style) {
    case 1:
        return {1 - base[0], 1 - base[1], 1 - base[2]};
    case 2:
        return mix({lum, lum, lum}, scaled(base, 0.9f), 0.35f);
    case 3: {
        const float glow = std::pow(lum, 0.35f);
        const float t = smooth(0, 1, lum) * 0.9f + glow * 0.1f;
        return clamp3(scaled(mix({0.02f, 0.06f, 0.01f}, {0.35f, 1.0f, 0.18f}, t), 1 + glow * 0.6f), 1.2f);
    }
    case 4: {
        const Rgb blue{0.06f, 0.29f, 0.84f}, amber{0.95f, 0.56f, 0.07f}, white{1, 1, 1};
        Rgb c = lum < 0.5f ? mix(blue, amber, smooth(0, 1, 2 * lum))
                           : mix(amber, white, smooth(0, 1, 2 * (lum - 0.5f)));
        const float k = smooth(0.4f, 0.9f, lum);
        return clamp3({c[0] + 0.03f * k, c[1] + 0.02f * k, c[2]}, 1.0f);
    }
    case 5: {
        Rgb h = rgb_to_hsv(base);
        h[0] = h[0] + hsv[0] - std::floor(h[0] + hsv[0]);
        return hsv_to_rgb({h[0], h[1] * hsv[1], h[2] * hsv[2]});
    }
    default:
        return base;
    }
}

Rgb greyed(const Rgb& c, float played)
{
    const float l = lum_of(c);
    return mix(c, {l, l, l}, played);
}

int srgb_byte(float linear)
{
    const float c = std::clamp(linear, 0.0f, 1.0f);
    const float encoded = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return static_cast<int>(std::lround(encoded * 255.0f));
}

Pixel opaque(const Rgb& linear)
{
    return {srgb_byte(linear[0]), srgb_byte(linear[1]), srgb_byte(linear[2]), 255};
}

::testing::AssertionResult near(const Pixel& got, const Pixel& want, int steps = 1)
{
    for (int i = 0; i < 4; ++i) {
        if (std::abs(got[i] - want[i]) > steps) {
            return ::testing::AssertionFailure()
                   << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3] << "), want ("
                   << want[0] << ", " << want[1] << ", " << want[2] << ", " << want[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- the renderer on the test's context ----

// `length` frames of one colour, 100 frames a second, peaks of +-`peak` (127: full height, y +-0.9).
WaveformData one_colour(std::int32_t length, const Rgb& colour, int peak = 127)
{
    WaveformData data;
    data.channels = 1;
    data.sample_rate = 44100;
    data.samples_per_pixel = 441;
    data.length = length;
    for (std::int32_t i = 0; i < length; ++i) {
        data.peaks.push_back(static_cast<std::int8_t>(-peak));
        data.peaks.push_back(static_cast<std::int8_t>(peak));
    }
    data.colours.assign(static_cast<std::size_t>(length), colour);
    return data;
}

class GlDeckRendererTest : public GlTest
{
  protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        std::filesystem::create_directories(cache_);
        auto made = GlDeckRenderer::create_pipelines(gl_, [this] { return now_; });
        ASSERT_TRUE(made) << made.error();
        gpu_ = made->get();
        renderer_.emplace(std::move(made.value()), 1.0f, cache_);
    }
    void TearDown() override
    {
        renderer_.reset();
        GlTest::TearDown();
    }

    // Installs the waveform (with the key's beat grid) and parks the view at `position` seconds.
    void load(WaveformData data, double position, const std::string& key = "none")
    {
        renderer_->install_waveform(std::move(data), key);
        park(position);
    }
    void park(double position)
    {
        renderer_->view.target_position = position;
        renderer_->view.current_position = position;
    }
    RendererView& view() { return renderer_->view; }
    std::uint64_t draws() { return gpu_->context().draw_calls(); }

    // One frame a 1/60 s after the last, read back.
    std::vector<Pixel> frame(std::uint32_t width, std::uint32_t height, bool force = true)
    {
        now_ += 16ms;
        const auto texture = renderer_->render_frame(width, height, force);
        EXPECT_TRUE(texture);
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
        return texture ? read_texture(*texture, width_, height_) : std::vector<Pixel>{};
    }
    // Row of normalised y (rows are bottom-up).
    int row_at(double y) const { return static_cast<int>((y + 1.0) / 2.0 * height_); }
    const Pixel& at(const std::vector<Pixel>& pixels, int column, int row) const
    {
        return pixels[static_cast<std::size_t>(row) * width_ + column];
    }
    // Runs of columns with any alpha along a row: (alpha-weighted centre, width in pixels at `alpha`).
    std::vector<std::pair<double, double>> runs(const std::vector<Pixel>& pixels, int row, double alpha) const
    {
        std::vector<std::pair<double, double>> out;
        double sum = 0.0;
        double moment = 0.0;
        for (int x = 0; x <= width_; ++x) {
            const int a = x < width_ ? at(pixels, x, row)[3] : 0;
            if (a > 0) {
                sum += a;
                moment += a * (x + 0.5);
            } else if (sum > 0.0) {
                out.emplace_back(moment / sum, sum / (alpha * 255.0));
                sum = moment = 0.0;
            }
        }
        return out;
    }

    qm::test::TempDir dir_{"qm-waveform-gl"};
    std::filesystem::path cache_ = dir_.path() / "cache";
    Clock::time_point now_ = Clock::time_point{} + 1h;
    GlDeckRenderer* gpu_ = nullptr;
    std::optional<WaveformRenderer> renderer_;
    int width_ = 0;
    int height_ = 0;
};

// A view of `width` columns with two line frames a column (at its centre and its right edge), the
// whole track at zoom 1 centred on the playhead.
constexpr std::uint32_t kStyleWidth = 64;
constexpr std::int32_t kStyleFrames = 2 * kStyleWidth + 1;

TEST_F(GlDeckRendererTest, ColourStylesMatchTheReference)
{
    struct Case
    {
        const char* name;
        int style;
        Rgb hsv;
        Rgb base;
        std::optional<Pixel> exact;
    };
    const Rgb green{0, 1, 0};
    const Rgb identity{0, 1, 1};
    const Case cases[] = {
        {"1 turns green into magenta", 1, identity, green, Pixel{255, 0, 255, 255}},
        {"5 with (0, 1, 1) changes nothing", 5, identity, {0.2f, 0.5f, 0.8f}, std::nullopt},
        {"6 draws the base colour", 6, identity, {0.9f, 0.1f, 0.3f}, std::nullopt},
        {"-1 draws the base colour", -1, identity, green, Pixel{0, 255, 0, 255}},
        {"sRGB 30 is linear 0.012983",
         0,
         identity,
         {0.012983f, 0.012983f, 0.012983f},
         Pixel{30, 30, 30, 255}},
        {"2 muted", 2, identity, {0.2f, 0.5f, 0.8f}, std::nullopt},
        {"2 muted, red", 2, identity, {0.9f, 0.1f, 0.3f}, std::nullopt},
        {"3 gangrene, dark", 3, identity, {0.05f, 0.1f, 0.02f}, std::nullopt},
        {"3 gangrene, bright (above 1 before storing)", 3, identity, {1, 1, 1}, std::nullopt},
        {"4 blue steel, low", 4, identity, {0.1f, 0.2f, 0.1f}, std::nullopt},
        {"4 blue steel, high", 4, identity, {0.9f, 0.8f, 0.7f}, std::nullopt},
        {"5 hue shift", 5, {0.25f, 0.8f, 0.9f}, {0.2f, 0.5f, 0.8f}, std::nullopt},
        {"5 hue shift across red", 5, {0.9f, 1.0f, 1.0f}, {0.9f, 0.1f, 0.3f}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(one_colour(kStyleFrames, c.base), kStyleWidth / 100.0);
        view().zoom = 1.0f;
        view().shader_index = c.style;
        view().hsv = {c.hsv[0], c.hsv[1], c.hsv[2]};
        const auto pixels = frame(kStyleWidth, 16);
        const Pixel want = c.exact.value_or(opaque(styled(c.base, c.style, c.hsv)));
        for (int column : {3, 20, 50}) {
            EXPECT_TRUE(near(at(pixels, column, row_at(0.5)), want)) << "column " << column;
        }
    }
}

TEST_F(GlDeckRendererTest, StaticModeGreysThePlayedPartWithAFeather)
{
    // 8000 columns: the 0.002 feather spans 8 of them and a column's two lines differ little.
    constexpr int kWidth = 8000;
    constexpr std::int32_t kFrames = 2 * kWidth + 1;
    const Rgb base{0.1f, 0.9f, 0.3f};
    constexpr int kColumn = kWidth / 2;
    const double boundary = (2.0 * kColumn + 1.0) / kWidth - 1.0; // the column's centre
    load(one_colour(kFrames, base), (boundary + 1.0) / 2.0 * (kFrames - 1) / 100.0);
    view().static_mode = true;
    view().show_playhead = false;
    const auto pixels = frame(kWidth, 8);
    const int row = row_at(0.5);
    // A column shows its centre line and the line on its right edge, half a column further.
    const auto expected = [&](int column) {
        const auto line = [&](double x) {
            return greyed(base, 1.0f - smooth(float(boundary) - 0.002f, float(boundary) + 0.002f, float(x)));
        };
        const double x = (2.0 * column + 1.0) / kWidth - 1.0;
        return opaque(mix(line(x), line(x + 1.0 / kWidth), 0.5f));
    };
    const int feather = 8; // 0.002 of the view's 2 units
    const Rgb half = greyed(base, 0.5f);
    EXPECT_TRUE(near(at(pixels, kColumn, row), expected(kColumn)));
    EXPECT_TRUE(near(at(pixels, kColumn, row), opaque(half), 4)); // about half grey
    EXPECT_TRUE(near(at(pixels, kColumn - feather, row), opaque(greyed(base, 1.0f))));
    EXPECT_TRUE(near(at(pixels, kColumn + feather, row), opaque(base)));
    EXPECT_TRUE(near(at(pixels, 100, row), opaque(greyed(base, 1.0f))));
    EXPECT_TRUE(near(at(pixels, kWidth - 100, row), opaque(base)));
    for (int column = kColumn - feather; column <= kColumn + feather; ++column) {
        EXPECT_TRUE(near(at(pixels, column, row), expected(column))) << "column " << column;
    }
}

// A dim, thin waveform of 10 s (1001 frames) with a beat every 0.5 s from 0.5 s (white downbeats).
class ScrollingView : public GlDeckRendererTest
{
  protected:
    void SetUp() override
    {
        GlDeckRendererTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        write_bytes(cache_ / "beats.bg", beatgrid_bytes({marker(120.0f, 0.5f, 0)}));
        load(one_colour(1001, {0, 0, 0}, 10), 5.0, "beats");
        ASSERT_GT(renderer_->beat_vertex_count(), 0u);
    }
    // Where a beat at `time` lands, in columns, at the view's zoom and position.
    double tick_column(double time) const
    {
        const double x = time * 100.0 / 1000.0 * 2.0 - 1.0;
        const double p = renderer_->view.current_position * 100.0 / 1000.0 * 2.0 - 1.0;
        return ((x - p) * renderer_->view.zoom + 1.0) / 2.0 * width_;
    }
};

TEST_F(ScrollingView, PlayheadIsTwoPixelsWideAtTheCentre)
{
    const auto pixels = frame(200, 100);
    const auto playhead = runs(pixels, row_at(0.5), 0.8);
    ASSERT_EQ(playhead.size(), 1u);
    EXPECT_NEAR(playhead[0].first, 100.5, 0.05); // x = 0 and one column to its right
    EXPECT_NEAR(playhead[0].second, 2.0, 0.05);
    const Pixel& white = at(pixels, 100, row_at(0.5));
    EXPECT_EQ(white, (Pixel{srgb_byte(0.8f), srgb_byte(0.8f), srgb_byte(0.8f), 204}));
    // The centre line, grey over the black waveform.
    const Pixel& centre = at(pixels, 30, row_at(0.0));
    EXPECT_TRUE(centre[0] == centre[1] && centre[1] == centre[2] && centre[0] > 100) << centre[0];

    view().show_playhead = false;
    const auto hidden = frame(200, 100);
    EXPECT_TRUE(runs(hidden, row_at(0.5), 0.8).empty());
    EXPECT_EQ(at(hidden, 30, row_at(0.0)), centre);
}

TEST_F(ScrollingView, TicksFollowOffsetAndZoomAtTwoPixels)
{
    view().show_playhead = false;
    for (const float zoom : {2.0f, 5.0f}) {
        SCOPED_TRACE(zoom);
        view().zoom = zoom;
        const auto pixels = frame(400, 200);
        // Ticks cut by the view's edges are left out.
        auto ticks = runs(pixels, row_at(0.95), 1.0);
        std::erase_if(ticks, [this](const auto& run) { return run.first < 2.0 || run.first > width_ - 2.0; });
        std::vector<double> want;
        for (double time = 0.5; time < 10.0; time += 0.5) {
            const double column = tick_column(time);
            if (column > 2.0 && column < width_ - 2.0) {
                want.push_back(column);
            }
        }
        ASSERT_EQ(ticks.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(ticks[i].first, want[i], 0.05);
            EXPECT_NEAR(ticks[i].second, 2.0, 0.05);
        }
    }
}

TEST_F(ScrollingView, ATickOnThePlayheadLiesOverIt)
{
    const Pixel blue{srgb_byte(0.15f), srgb_byte(0.45f), 255, 255};
    const Pixel white{srgb_byte(0.8f), srgb_byte(0.8f), srgb_byte(0.8f), 204};
    // The first frame draws the strip; the next ones, a beat on and between beats, copy it.
    for (const double position : {5.0, 5.5, 5.25}) {
        SCOPED_TRACE(position);
        park(position);
        const auto pixels = frame(200, 100);
        ASSERT_EQ(gpu_->strip_draws(), 1u);
        const bool on_beat = position != 5.25;
        if (on_beat) {
            ASSERT_NEAR(tick_column(position), 100.0, 0.01);
        } else {
            ASSERT_GT(std::abs(tick_column(5.0) - 100.0), 3.0);
            ASSERT_GT(std::abs(tick_column(5.5) - 100.0), 3.0);
        }
        // The tick takes the playhead's first column, near the view's edges where ticks are drawn.
        EXPECT_EQ(at(pixels, 100, row_at(0.95)), on_beat ? blue : white);
        EXPECT_EQ(at(pixels, 100, row_at(0.5)), white);
    }
}

TEST_F(ScrollingView, StaticModeHasNoTicksAndClampsThePlayhead)
{
    view().static_mode = true;
    park(50.0); // past the track's end
    const auto pixels = frame(400, 200);
    const auto playhead = runs(pixels, row_at(0.5), 0.8);
    ASSERT_EQ(playhead.size(), 1u);
    EXPECT_NEAR(playhead[0].first, 398.5, 0.05); // the last two columns
    EXPECT_NEAR(playhead[0].second, 2.0, 0.05);
    EXPECT_EQ(runs(pixels, row_at(0.95), 0.8), playhead) << "no ticks beside the playhead";
}

TEST_F(ScrollingView, LoopLiesUnderTicksWithoutGlowAndOnTopWithIt)
{
    view().show_playhead = false;
    view().zoom = 2.0f;
    view().loop_enabled = true;
    view().loop_start = 4.0;
    view().loop_end = 6.0;
    auto pixels = frame(400, 400);
    const int tick = static_cast<int>(tick_column(5.0)); // a beat inside the loop
    const int outside = static_cast<int>(tick_column(4.0)) - 3;
    const Pixel blue{srgb_byte(0.15f), srgb_byte(0.45f), 255, 255};
    EXPECT_EQ(at(pixels, tick, row_at(0.95)), blue);
    const Pixel band = at(pixels, tick + 10, row_at(0.5));
    EXPECT_TRUE(near(band, Pixel{srgb_byte(0.425f), srgb_byte(0.425f), srgb_byte(0.425f), 128}));

    view().glow = true;
    pixels = frame(400, 400);
    const Pixel over_tick = at(pixels, tick, row_at(0.95));
    EXPECT_GT(over_tick[0], blue[0] + 20) << "the band is drawn over the tick";
    // Crisp: the band's own pixels are as without glow, and nothing of it spreads outside.
    EXPECT_TRUE(near(at(pixels, tick + 10, row_at(0.5)), band, 2));
    EXPECT_LE(at(pixels, outside, row_at(0.5))[3], 2);
}

TEST_F(ScrollingView, GlowHaloesBrightLinesOnly)
{
    auto pixels = frame(200, 100);
    EXPECT_EQ(at(pixels, 106, row_at(0.5))[3], 0);
    view().glow = true;
    pixels = frame(200, 100);
    EXPECT_GT(at(pixels, 106, row_at(0.5))[3], 10) << "a halo beside the playhead";
    EXPECT_GT(at(pixels, 106, row_at(0.5))[0], 10);
}

// Plays the view for `secs` at normal speed, a frame every 1/60 s, each frame read back.
class PlayingView : public ScrollingView
{
  protected:
    std::vector<Pixel> play(double secs, std::uint32_t width = 400, std::uint32_t height = 100)
    {
        std::vector<Pixel> pixels;
        const int frames = static_cast<int>(std::lround(secs * 60.0));
        for (int i = 0; i < frames; ++i) {
            view().target_position += 1.0 / 60.0;
            pixels = frame(width, height, false);
        }
        return pixels;
    }
    std::uint64_t strips() const { return gpu_->strip_draws(); }
};

TEST_F(PlayingView, TheStripIsDrawnForANewLookTrackOrSizeAndWhenThePlayheadNearsItsEdge)
{
    view().zoom = 4.0f; // 160 columns a second at 400 columns
    park(2.0);
    frame(400, 100, false);
    ASSERT_EQ(strips(), 1u);

    // Two seconds of playing move the picture 320 columns: each frame is a new picture, made by one
    // draw over the strip's columns, and the strip stays.
    const auto pictures = view().frames_drawn;
    const auto calls = draws();
    play(2.0);
    EXPECT_EQ(strips(), 1u);
    EXPECT_EQ(view().frames_drawn, pictures + 120);
    // One draw a frame, the playhead over the copied columns, and one more in the few frames a beat
    // (four in two seconds) lies on the playhead.
    EXPECT_GE(draws(), calls + 120);
    EXPECT_LE(draws(), calls + 120 + 4 * 4);
    // Near its edge the strip is drawn again around the playhead, once.
    play(0.5);
    EXPECT_EQ(strips(), 2u);
    play(1.0);
    EXPECT_EQ(strips(), 2u);

    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::uint32_t width;
        std::uint64_t strips;
    };
    const Case cases[] = {
        {"nothing", [] {}, 400, 0},
        {"the playhead hidden", [this] { view().show_playhead = false; }, 400, 0},
        {"the playhead shown", [this] { view().show_playhead = true; }, 400, 0},
        {"a seek out of the strip", [this] { view().target_position = 9.0; }, 400, 1},
        {"a seek inside the strip", [this] { view().target_position += 1.5; }, 400, 0},
        {"a zoom", [this] { view().zoom = 5.0f; }, 400, 1},
        {"a resize", [] {}, 420, 1},
        {"a style", [this] { view().shader_index = 2; }, 420, 1},
        {"glow", [this] { view().glow = true; }, 420, 1},
        {"a loop", [this] { view().loop_enabled = true; }, 420, 1},
        {"a track",
         [this] {
             renderer_->install_waveform(one_colour(1001, {0, 0, 0}, 20), "beats");
         },
         420, 1},
        {"a forced frame", [] {}, 420, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = strips();
        c.change();
        frame(c.width, 100, true);
        EXPECT_EQ(strips(), before + c.strips);
        play(0.25, c.width);
        EXPECT_EQ(strips(), before + c.strips) << "playing on moves only the strip's columns";
    }
}

TEST_F(PlayingView, AStaticViewIsDrawnOnlyWhenItsPlayheadCrossesASampleColumn)
{
    // The whole 10 s track in 40 columns: the playhead moves 16 quarter columns a second.
    view().static_mode = true;
    park(2.0);
    frame(40, 100, false);
    const auto pictures = view().frames_drawn;
    play(1.0, 40);
    EXPECT_GE(view().frames_drawn, pictures + 15);
    EXPECT_LE(view().frames_drawn, pictures + 17) << "not every frame of 60";
    EXPECT_EQ(strips(), 0u) << "a static view has no strip";
}

TEST_F(PlayingView, APlayedViewShowsWhatAViewDrawnThereShows)
{
    // A second renderer parked where the first one played to draws its strip around that position:
    // the first one's ticks, centre line and playhead land within a column of the second one's. The
    // bloom samples the picture at a quarter of its columns, so a two-column tick's halo comes and goes
    // with its column modulo 4 whichever way it is drawn: the comparison reads the solid pixels only.
    struct Case
    {
        const char* name;
        bool glow;
        double seek; // seconds jumped after playing
    };
    const Case cases[] = {
        {"playing", false, 0.0},
        {"playing with glow", true, 0.0},
        {"after a seek", false, -2.2},
        {"after a seek with glow", true, 1.3},
        {"after a short seek", false, 0.37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view().zoom = 3.0f;
        view().glow = c.glow;
        park(3.0);
        frame(400, 100, false);
        play(1.7);
        if (c.seek != 0.0) {
            view().target_position += c.seek;
            for (int i = 0; i < 5; ++i) {
                frame(400, 100, false);
            }
        }
        const auto played = frame(400, 100, true);

        auto made = GlDeckRenderer::create_pipelines(gl_, [this] { return now_; });
        ASSERT_TRUE(made) << made.error();
        WaveformRenderer fresh(std::move(made.value()), 1.0f, cache_);
        fresh.install_waveform(renderer_->waveform(), "beats");
        fresh.view = view();
        const RendererView unsized;
        fresh.view.render_width = unsized.render_width;
        fresh.view.bloom_width = unsized.bloom_width;
        fresh.view.bloom_height = unsized.bloom_height;
        fresh.view.rendered_once = false;
        fresh.view.target_position = view().current_position; // where the played frame showed it

        const auto texture = fresh.render_frame(400, 100, true);
        ASSERT_TRUE(texture);
        const auto drawn = read_texture(*texture, 400, 100);
        fresh.release_gpu();

        // With glow only the ticks' solid pixels are compared.
        const auto solid = [&c](std::vector<Pixel> pixels) {
            for (Pixel& p : pixels) {
                p[3] = !c.glow || p[3] >= 128 ? p[3] : 0;
            }
            return pixels;
        };
        const std::vector<double> rows =
            c.glow ? std::vector{0.95, -0.95} : std::vector{0.95, 0.5, 0.0, -0.95};
        for (const double y : rows) {
            const auto got = runs(solid(played), row_at(y), 1.0);
            const auto want = runs(solid(drawn), row_at(y), 1.0);
            ASSERT_EQ(got.size(), want.size()) << "row " << y;
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_NEAR(got[i].first, want[i].first, 1.0) << "row " << y << ", run " << i;
                // A long run adds up its edges' coverage, sample by sample.
                EXPECT_NEAR(got[i].second, want[i].second, std::max(1.0, want[i].second / 100.0))
                    << "row " << y << ", run " << i;
            }
        }
        const int playhead = 200;
        EXPECT_TRUE(near(at(played, playhead, row_at(0.5)), at(drawn, playhead, row_at(0.5)), 2));
    }
}

TEST_F(GlDeckRendererTest, ATransparentSceneGivesATransparentBloom)
{
    view().glow = true;
    const auto pixels = frame(64, 32);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](const Pixel& p) {
        return p == Pixel{0, 0, 0, 0};
    }));
    EXPECT_EQ(*renderer_->render_frame(64, 32, false), gpu_->bloom_output_texture());
}

TEST_F(GlDeckRendererTest, BloomTexturesFollowTheQuarterSize)
{
    const auto size_of = [this](GLuint texture) {
        GLint w = 0;
        GLint h = 0;
        f().glBindTexture(GL_TEXTURE_2D, texture);
        f().glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        f().glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        f().glBindTexture(GL_TEXTURE_2D, 0);
        return std::pair(w, h);
    };
    const auto step_of = [this](bool vertical) {
        BlurUniforms u;
        f().glBindBuffer(GL_UNIFORM_BUFFER, gpu_->blur_uniform_buffer(vertical));
        f().glGetBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(u), &u);
        f().glBindBuffer(GL_UNIFORM_BUFFER, 0);
        return u.direction;
    };
    EXPECT_EQ(size_of(gpu_->bloom_texture(0)), std::pair(250, 100));
    EXPECT_EQ(step_of(false), (std::array{1.0f / 250.0f, 0.0f}));

    ASSERT_TRUE(renderer_->render_frame(800, 200, false));
    const GLuint a = gpu_->bloom_texture(0);
    const GLuint scene = gpu_->scene_texture();
    EXPECT_EQ(size_of(a), std::pair(200, 50));
    EXPECT_EQ(size_of(gpu_->bloom_texture(1)), std::pair(200, 50));
    EXPECT_EQ(size_of(scene), std::pair(800, 200));
    EXPECT_EQ(step_of(false), (std::array{1.0f / 200.0f, 0.0f}));
    EXPECT_EQ(step_of(true), (std::array{0.0f, 1.0f / 50.0f}));

    ASSERT_TRUE(renderer_->render_frame(802, 200, false));
    EXPECT_EQ(gpu_->bloom_texture(0), a);
    EXPECT_NE(gpu_->scene_texture(), scene);
    EXPECT_EQ(size_of(gpu_->scene_texture()), std::pair(802, 200));

    ASSERT_TRUE(renderer_->render_frame(3, 7, false));
    EXPECT_EQ(size_of(gpu_->bloom_texture(0)), std::pair(1, 1));

    // A zero size draws and returns nothing, and keeps the targets.
    const auto before = draws();
    EXPECT_FALSE(renderer_->render_frame(0, 7, true));
    EXPECT_EQ(draws(), before);
    EXPECT_EQ(size_of(gpu_->scene_texture()), std::pair(3, 7));
}

TEST_F(GlDeckRendererTest, RedrawsOnlyWhenSomethingChanged)
{
    load(one_colour(300, {0.5f, 0.5f, 0.5f}), 1.0);
    const auto first = renderer_->render_frame(320, 80, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, gpu_->scene_texture());
    auto before = draws();
    EXPECT_GT(before, 0u);

    now_ += 16ms;
    EXPECT_EQ(renderer_->render_frame(320, 80, false), first);
    EXPECT_EQ(draws(), before) << "an unchanged call draws nothing";

    view().glow = true;
    now_ += 16ms;
    const auto glowing = renderer_->render_frame(320, 80, false);
    EXPECT_EQ(glowing, gpu_->bloom_output_texture());
    EXPECT_GT(draws(), before);
    before = draws();
    for (int i = 0; i < 3; ++i) {
        now_ += 16ms;
        EXPECT_EQ(renderer_->render_frame(320, 80, false), glowing);
    }
    EXPECT_EQ(draws(), before) << "switching glow on draws once";

    // A new waveform is drawn at once, even at rest.
    renderer_->install_waveform(one_colour(400, {1, 0, 0}), "other");
    now_ += 16ms;
    renderer_->render_frame(320, 80, false);
    EXPECT_GT(draws(), before);

    // A drawing that eases reads the injected clock.
    view().glow = false;
    park(1.0);
    view().target_position = 1.5;
    now_ += 16ms;
    renderer_->render_frame(320, 80, false);
    EXPECT_NEAR(view().target_position - view().current_position, 0.5 * std::pow(0.75, 0.016 * 60.0), 1e-9);
}

TEST_F(GlDeckRendererTest, ReleaseFreesTheNamesOnlyWithTheContextCurrent)
{
    ASSERT_TRUE(renderer_->render_frame(64, 16, true));
    const GLuint scene = gpu_->scene_texture();
    ASSERT_TRUE(f().glIsTexture(scene));
    renderer_->release_gpu();
    EXPECT_FALSE(f().glIsTexture(scene));
    EXPECT_FALSE(renderer_->render_frame(64, 16, true));

    // Made, then dropped without a current context: nothing is called, nothing crashes.
    auto other = GlDeckRenderer::create_pipelines(gl_);
    ASSERT_TRUE(other);
    WaveformRenderer orphan(std::move(other.value()), 1.0f, std::nullopt);
    ASSERT_TRUE(orphan.render_frame(32, 8, true));
    context_->doneCurrent();
    EXPECT_FALSE(orphan.render_frame(32, 8, true));
    orphan.release_gpu();
    ASSERT_TRUE(context_->makeCurrent(surface_.get()));
}

TEST_F(GlDeckRendererTest, TheFactoryBuildsOnTheCurrentContext)
{
    DeckWaveformManager manager(cache_);
    manager.init_gpu_all_decks();
    for (std::size_t deck = 0; deck < kDeckSlots; ++deck) {
        EXPECT_TRUE(manager.with_renderer(
            deck, [](WaveformRenderer& r) { EXPECT_TRUE(r.render_frame(16, 8, false)); }));
    }
    manager.clear_deck(2);
    EXPECT_FALSE(manager.with_renderer(2, [](WaveformRenderer&) {}));

    context_->doneCurrent();
    manager.init_gpu_deck(1);
    EXPECT_TRUE(
        manager.with_renderer(1, [](WaveformRenderer& r) { EXPECT_FALSE(r.render_frame(16, 8, false)); }));
    ASSERT_TRUE(context_->makeCurrent(surface_.get()));
}

TEST_F(GlDeckRendererTest, RenderersOfAContextShareItsPrograms)
{
    // The fixture's renderer linked the context's programs: a second one links none.
    const auto linked = gl::programs_built();
    auto second = GlDeckRenderer::create_pipelines(gl_);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(gl::programs_built(), linked);
    EXPECT_EQ((*second)->programs(), gpu_->programs());

    // Another context (another window) links its own six.
    {
        QOffscreenSurface surface;
        surface.setFormat(context_->format());
        surface.create();
        QOpenGLContext other;
        other.setFormat(context_->format());
        ASSERT_TRUE(other.create() && other.makeCurrent(&surface));
        auto there = GlDeckRenderer::create_pipelines(gl::GlContext::current());
        ASSERT_TRUE(there) << there.error();
        EXPECT_EQ(gl::programs_built(), linked + 6);
        EXPECT_NE((*there)->programs(), gpu_->programs());
        (*there)->release();
        other.doneCurrent();
    }
    ASSERT_TRUE(context_->makeCurrent(surface_.get()));

    // Both renderers draw with them; they go with the context's last renderer.
    load(one_colour(64, {1, 0, 0}), 0.0);
    WaveformRenderer other_deck(std::move(second.value()), 1.0f, std::nullopt);
    EXPECT_TRUE(renderer_->render_frame(32, 8, true));
    EXPECT_TRUE(other_deck.render_frame(32, 8, true));
    const GLuint program = gpu_->programs()->waveform.get();
    other_deck.release_gpu();
    EXPECT_TRUE(f().glIsProgram(program));
    renderer_->release_gpu();
    EXPECT_FALSE(f().glIsProgram(program));
}

TEST_F(GlDeckRendererTest, ContextsThatShareNamesDrawATrackFromOneLineBuffer)
{
    const auto track = std::make_shared<const WaveformData>(one_colour(300, {0.2f, 0.4f, 0.6f}, 90));
    renderer_->install_waveform(track, "none");
    ASSERT_TRUE(renderer_->render_frame(32, 8, true));
    const GLuint lines = gpu_->lines_buffer();
    ASSERT_NE(lines, 0U);

    // Another window's context: the same buffer when it shares names with this one, its own when not.
    QOffscreenSurface surface;
    surface.setFormat(context_->format());
    surface.create();
    for (const bool sharing : {true, false}) {
        SCOPED_TRACE(sharing ? "sharing" : "not sharing");
        QOpenGLContext other;
        other.setFormat(context_->format());
        if (sharing) {
            other.setShareContext(context_.get());
        }
        ASSERT_TRUE(other.create() && other.makeCurrent(&surface));
        ASSERT_EQ(QOpenGLContext::areSharing(&other, context_.get()), sharing);
        auto gpu = GlDeckRenderer::create_pipelines(gl::GlContext::current());
        ASSERT_TRUE(gpu) << gpu.error();
        GlDeckRenderer* there = gpu->get();
        WaveformRenderer window(std::move(gpu.value()), 1.0f, std::nullopt);
        window.install_waveform(track, "none");
        ASSERT_TRUE(window.render_frame(32, 8, true));
        if (sharing) {
            EXPECT_EQ(there->lines_buffer(), lines);
        } else { // its own namespace: a buffer of its own, whatever its number
            EXPECT_TRUE(gl::GlContext::current()->f().glIsBuffer(there->lines_buffer()));
        }
        window.release_gpu();
        other.doneCurrent();
    }

    // The buffer outlives the other window's renderer and goes with the last one.
    ASSERT_TRUE(context_->makeCurrent(surface_.get()));
    EXPECT_TRUE(f().glIsBuffer(lines));
    renderer_->release_gpu();
    EXPECT_FALSE(f().glIsBuffer(lines));
}

TEST_F(GlDeckRendererTest, TheLineBufferIsBuiltFromTheSharedWaveform)
{
    WaveformData data = one_colour(300, {0.2f, 0.4f, 0.6f}, 90);
    data.channels = 2;
    data.peaks.resize(data.peaks.size() * 2);
    for (std::size_t i = 0; i < data.peaks.size(); ++i) {
        data.peaks[i] = static_cast<std::int8_t>(static_cast<int>(i * 37 % 255) - 127);
    }
    data.colours[7] = {1.0f, 0.0f, 0.5f};
    const auto shared = std::make_shared<const WaveformData>(std::move(data));
    renderer_->install_waveform(shared, "none");
    ASSERT_TRUE(renderer_->render_frame(32, 8, true));

    const auto want = line_vertices(*shared);
    ASSERT_EQ(renderer_->waveform_vertex_count(), want.size());
    std::vector<WaveformVertex> got(want.size());
    f().glBindBuffer(GL_ARRAY_BUFFER, gpu_->lines_buffer());
    f().glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(got.size() * sizeof(WaveformVertex)), got.data());
    f().glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(WaveformVertex)), 0);
    EXPECT_EQ(shared.use_count(), 2) << "the renderer holds the record; its GL half no copy of it";

    // A new GPU half (the window shown again) builds the same buffer from the record the renderer kept.
    auto next = GlDeckRenderer::create_pipelines(gl_);
    ASSERT_TRUE(next);
    GlDeckRenderer* next_gpu = next->get();
    renderer_->attach_gpu(std::move(next.value()));
    gpu_ = next_gpu;
    ASSERT_TRUE(renderer_->render_frame(32, 8, false)) << "fresh targets draw at once";
    std::fill(got.begin(), got.end(), WaveformVertex{});
    f().glBindBuffer(GL_ARRAY_BUFFER, gpu_->lines_buffer());
    f().glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(got.size() * sizeof(WaveformVertex)), got.data());
    f().glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(WaveformVertex)), 0);
}

TEST_F(GlDeckRendererTest, TargetsOnlyForWhatIsDrawn)
{
    // A view without a size gets no targets, but its shown position still comes to rest.
    view().target_position = 0.5;
    for (int i = 0; i < 120; ++i) {
        now_ += 16ms;
        EXPECT_FALSE(renderer_->render_frame(0, 0, false));
    }
    EXPECT_EQ(gpu_->scene_texture(), 0u);
    EXPECT_NEAR(view().current_position, 0.5, 1e-5);

    // The bloom output exists only once glow is on, at the render size.
    ASSERT_TRUE(renderer_->render_frame(64, 16, false));
    EXPECT_EQ(gpu_->bloom_output_texture(), 0u);
    view().glow = true;
    now_ += 16ms;
    const auto glowing = renderer_->render_frame(64, 16, false);
    EXPECT_NE(gpu_->bloom_output_texture(), 0u);
    EXPECT_EQ(glowing, gpu_->bloom_output_texture());
}

} // namespace
} // namespace qm::waveform::test
