// The NDI output's own GL context: the output texture made once per size, the read-back top row first,
// the frame's lanes, boxes, playheads, waveforms and texts probed in the read-back (sRGB bytes), the plain
// bands, a frame whose text layer fails (logged, sent without texts), and the thread drawing on a surface
// made on this (the UI) thread. Under xvfb-run with Mesa; pictures to test-output/.
#include "fake_runtime.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "io/clock.hpp"
#include "logging/log.hpp"
#include "ndi/ndi_command_queue.hpp"
#include "ndi/ndi_deck_data.hpp"
#include "ndi/ndi_gl_target.hpp"
#include "ndi/ndi_output_loop.hpp"
#include "ndi/ndi_output_thread.hpp"
#include "ndi/ndi_text_layer.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/gui_app.hpp"
#include "support/log_capture.hpp"
#include "waveform/cache_bytes.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// The text layer's error path asks for an image no allocator gives. Under AddressSanitizer that
// allocation returns null, as malloc does, instead of ending the test.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace qm::ndi::test {
namespace {

using namespace std::chrono_literals;
using qm::test::LogCapture;

bool gl_required()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && std::string(platform) == "xcb";
}

class NdiGl : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qm::test::gui_app_with_fonts();
        surface_ = make_ndi_surface();
        auto target = GlNdiTarget::create(*surface_);
        if (!target) {
            if (gl_required()) {
                FAIL() << target.error();
            }
            GTEST_SKIP() << "no OpenGL 3.3 core context: " << target.error();
        }
        target_ = std::move(target.value());
    }

    std::shared_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<GlNdiTarget> target_;
};

TEST_F(NdiGl, TheOutputTextureIsMadeOncePerSize)
{
    NdiRenderer renderer;
    target_->resize(1920, 1080);
    EXPECT_EQ(target_->textures_made(), 1u);
    target_->resize(1280, 720);
    target_->resize(1280, 720);
    EXPECT_EQ(target_->textures_made(), 2u);
    renderer.width = 1280;
    renderer.height = 720;
    renderer.full_ui = false;
    const auto pixels = target_->render(renderer);
    ASSERT_EQ(pixels.size(), 1280u * 720 * 4);
    // With nothing to draw (the plain variant without waveforms) the frame is the cleared transparent black.
    for (std::size_t i = 0; i < pixels.size(); i += 4099) {
        ASSERT_EQ(pixels[i], 0) << i;
    }
}

TEST_F(NdiGl, ReadBackGivesTheTopRowFirst)
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 4;
    target_->resize(kWidth, kHeight);
    // GL's row 0 is the picture's bottom row: each row holds 10 + its GL row number.
    std::vector<std::uint8_t> rows(std::size_t{kWidth} * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        std::fill_n(rows.begin() + std::ptrdiff_t{y} * kWidth * 4, kWidth * 4,
                    static_cast<std::uint8_t>(10 + y));
    }
    auto* f = QOpenGLContext::currentContext()->functions();
    f->glBindTexture(GL_TEXTURE_2D, target_->output_texture());
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    f->glBindTexture(GL_TEXTURE_2D, 0);
    const auto pixels = target_->read_back();
    ASSERT_EQ(pixels.size(), rows.size());
    for (int y = 0; y < kHeight; ++y) {
        SCOPED_TRACE(y);
        const std::size_t row = std::size_t{static_cast<std::size_t>(y)} * kWidth * 4;
        EXPECT_EQ(pixels[row], 10 + (kHeight - 1 - y));
        EXPECT_EQ(pixels[row + kWidth * 4 - 1], 10 + (kHeight - 1 - y)); // alpha last, as stored
    }
}

using Rgba8 = std::array<int, 4>;

// A read-back frame: RGBA bytes as stored (sRGB), top row first.
struct Picture
{
    std::span<std::uint8_t> pixels;
    int width = 0;
    int height = 0;

    Rgba8 at(int x, int y) const
    {
        const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    void save(const std::string& name) const
    {
        const QImage image(pixels.data(), width, height, width * 4, QImage::Format_RGBA8888);
        image.save(QString::fromStdString((qm::test::test_output_dir() / name).string()));
    }
};

bool near(const Rgba8& seen, const Rgba8& expected, int tolerance = 1)
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::abs(seen[i] - expected[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

const std::string kKey = "0123456789abcdef0123456789abcdef";

// A 10-second waveform (1000 frames at 100 a second) that fills its height in every frame, green.
std::vector<std::uint8_t> full_height_rwf()
{
    std::vector<std::int8_t> peaks;
    for (int i = 0; i < 1000; ++i) {
        peaks.push_back(-127);
        peaks.push_back(127);
    }
    return waveform::test::rwf(1, 1000, std::move(peaks));
}

// A cache folder under `root` holding kKey's full-height waveform.
std::filesystem::path full_height_cache(const std::filesystem::path& root)
{
    const auto cache = root / "cache";
    std::filesystem::create_directories(cache);
    const auto bytes = full_height_rwf();
    qm::test::write_text(cache / (kKey + ".rwf"), std::string(bytes.begin(), bytes.end()));
    return cache;
}

// A 1280 x 720 renderer of four decks, on a target of that size.
NdiRenderer four_decks_720p(GlNdiTarget& target)
{
    NdiRenderer renderer;
    renderer.width = 1280;
    renderer.height = 720;
    renderer.deck_count = 4;
    target.resize(1280, 720);
    return renderer;
}

TEST_F(NdiGl, FourDecksInLanesWithPanelsBoxesPlayheadsAndTexts)
{
    qm::test::TempDir dir("qm-ndi-gl");
    const auto cache = full_height_cache(dir.path());

    NdiRenderer renderer = four_decks_720p(*target_);
    // Deck 1 live on beat 2 with long texts; deck 2 on no beat; deck 3 with a waveform.
    renderer.texts[0] =
        NdiDeckTexts{"A title long enough to wrap over more than the two lines of its box, and on",
                     "An artist whose name is also far too long for one line of the panel",
                     "00:00:01:00",
                     "01:02:05:13",
                     124.0f,
                     true,
                     2};
    renderer.texts[1] = NdiDeckTexts{"Second", "Deck", "", "00:00:00:00", 0.0f, false, 0};
    load_ndi_waveform(renderer, 2, kKey, cache);
    renderer.shown_position[2] = renderer.target_position[2] = 5.0;
    const Picture picture{target_->render(renderer), 1280, 720};
    picture.save("ndi-four-decks.png");

    const Rgba8 lane{30, 30, 30, 255};
    const Rgba8 black{0, 0, 0, 255};
    const Rgba8 live_panel{60, 95, 60, 255};
    const Rgba8 panel{50, 50, 50, 255};
    const Rgba8 lit{10, 100, 255, 255};
    const Rgba8 unlit{150, 150, 150, 255};
    // Lane 0 at the top: its background above the inset, its area and live panel below.
    EXPECT_TRUE(near(picture.at(2, 3), lane)) << ::testing::PrintToString(picture.at(2, 3));
    EXPECT_TRUE(near(picture.at(100, 50), black)) << ::testing::PrintToString(picture.at(100, 50));
    EXPECT_TRUE(near(picture.at(900, 100), live_panel)) << ::testing::PrintToString(picture.at(900, 100));
    EXPECT_TRUE(near(picture.at(900, 280), panel)) << ::testing::PrintToString(picture.at(900, 280));
    EXPECT_TRUE(near(picture.at(2, 180 + 3), lane));
    // The beat boxes at y 21 (10 high) and x 913.44, 944.69, 975.94, 1007.19: lane 0 on beat 2, lane 1 on
    // none.
    const std::array<int, 4> box_centres{926, 957, 989, 1020};
    for (std::size_t j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        EXPECT_TRUE(near(picture.at(box_centres[j], 26), j == 1 ? lit : unlit))
            << ::testing::PrintToString(picture.at(box_centres[j], 26));
        EXPECT_TRUE(near(picture.at(box_centres[j], 180 + 26), unlit));
        EXPECT_TRUE(near(picture.at(box_centres[j], 19), live_panel)) << "the box starts at y 21";
    }
    // The playhead of a deck without a waveform: white at 0.85 over black reads 237.
    EXPECT_TRUE(near(picture.at(449, 90), {237, 237, 237, 255}))
        << ::testing::PrintToString(picture.at(449, 90));
    EXPECT_TRUE(near(picture.at(450, 270), {237, 237, 237, 255}));
    // Lane 2's waveform: green in its area right of the playhead (it starts at the track's 3 s).
    int green = 0;
    for (int x = 460; x < 880; ++x) {
        const Rgba8 c = picture.at(x, 360 + 60);
        green += c[1] > 150 && c[0] < 60 && c[2] < 60 ? 1 : 0;
    }
    EXPECT_GT(green, 40);
    EXPECT_TRUE(near(picture.at(900, 360 + 60), panel)) << "the waveform stays in its area";

    // Texts: light pixels in the title box, and every pixel of lane 0's panel outside the texts' boxes
    // and the beat boxes in the panel's colour.
    const NdiFramePlan plan = plan_ndi_frame(renderer);
    const auto inside_text = [&](int x, int y) {
        return std::any_of(plan.texts.begin(), plan.texts.end(), [&](const NdiText& t) {
            return x >= t.clip_left() && x < t.clip_right() && y >= t.clip_top() && y < t.clip_bottom();
        });
    };
    int light_in_title = 0;
    for (int y = 53; y < 89; ++y) {
        for (int x = 914; x < 1259; ++x) {
            light_in_title += picture.at(x, y)[0] > 180 ? 1 : 0;
        }
    }
    EXPECT_GT(light_in_title, 100);
    int stray = 0;
    for (int y = 10; y < 170; ++y) {
        for (int x = 895; x < 1272; ++x) {
            const bool in_box = y >= 21 && y <= 31 && x >= 913 && x <= 1034;
            if (!in_box && !inside_text(x, y) && !near(picture.at(x, y), live_panel)) {
                ++stray;
            }
        }
    }
    EXPECT_EQ(stray, 0);
}

TEST_F(NdiGl, PlainVariantDrawsBandsWithoutPlayheadOrText)
{
    qm::test::TempDir dir("qm-ndi-gl");
    const auto cache = full_height_cache(dir.path());
    NdiRenderer renderer = four_decks_720p(*target_);
    renderer.full_ui = false;
    renderer.texts[0] = NdiDeckTexts{"Title", "Artist", "00:00:01:00", "00:00:02:00", 120.0f, true, 1};
    for (std::uint64_t k = 0; k < 4; ++k) {
        load_ndi_waveform(renderer, k, kKey, cache);
        renderer.shown_position[k] = renderer.target_position[k] = 5.0;
    }
    const Picture picture{target_->render(renderer), 1280, 720};
    picture.save("ndi-plain.png");
    // Band k centred at 1 - (2k + 1) / 4: rows 90, 270, 450, 630, each about 175 px high.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        int coloured = 0;
        int between = 0;
        for (int x = 0; x < 1280; ++x) {
            const Rgba8 centre = picture.at(x, 90 + 180 * k);
            coloured += centre[1] > 100 && centre[3] > 100 ? 1 : 0;
            between += picture.at(x, 180 * k)[3] != 0 ? 1 : 0;
        }
        EXPECT_GT(coloured, 100);
        EXPECT_EQ(between, 0) << "nothing where two bands meet";
    }
    // No lanes, no playhead, no text: nothing but the waveforms' green anywhere.
    int other = 0;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            const Rgba8 c = picture.at(x, y);
            other += c[0] != 0 || c[2] != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(other, 0);
}

TEST_F(NdiGl, AFailedTextLayerIsLoggedAndTheFrameGoesOutWithoutText)
{
    FakeRuntime fake;
    ASSERT_TRUE(fake.loaded());
    // One context at a time on this thread: the failing target's, then a sound one to compare with.
    target_.reset();
    auto failing = GlNdiTarget::create(*surface_, 1000);
    ASSERT_TRUE(failing) << failing.error();
    auto queue = make_ndi_command_queue();
    NdiCommandSender sender(queue);
    auto clock = std::make_shared<io::ManualClock>();
    auto live = std::make_shared<feed::LiveDeckState>();
    feed::LiveConfiguration configuration;
    configuration.deck_count = 4;
    configuration.frame_rate = 25.0;
    live->publish_configuration(configuration);
    feed::DeckNumbers numbers;
    numbers.position = 62.5;
    numbers.bpm = 124.0;
    numbers.beat = 2;
    live->publish_deck_numbers(0, numbers);
    LogCapture logs({log::logger("waveform_ndi")});
    auto loop = std::make_unique<NdiOutputLoop>(
        NdiLoopConfig{queue, live, clock, std::move(failing.value()), fake_ndi_path(), std::nullopt});
    sender.set_enabled(true);
    sender.set_frame_rate(30.0);
    sender.set_full_ui(true);
    sender.set_track_text(0, "Copper Pulse", "Fader Kids");
    loop->step();
    clock->advance(40ms);
    loop->step();
    ASSERT_TRUE(loop->runtime_up());

    // Logged once a frame, and each frame still sent.
    EXPECT_EQ(logs.count("error NDI text prepare failed: the text image of 1280 x 720 could not be made"),
              2u);
    EXPECT_EQ(loop->frames_sent(), 2u);
    std::vector<std::uint8_t> sent;
    {
        std::lock_guard lock(fake->mutex);
        EXPECT_EQ(fake->frame_count, 2u);
        sent = fake->last_pixels;
    }
    ASSERT_EQ(sent.size(), 1280u * 720 * 4);
    const NdiRenderer drawn = loop->renderer();
    loop.reset();

    auto sound = GlNdiTarget::create(*surface_);
    ASSERT_TRUE(sound) << sound.error();
    target_ = std::move(sound.value());
    target_->resize(1280, 720);
    const Picture with_texts{target_->render(drawn), 1280, 720};
    const Picture without{std::span(sent), 1280, 720};
    without.save("ndi-text-failed.png");

    // The same frame as the sound target's outside the texts' boxes; inside them, where the sound
    // target drew the title's light pixels, the failed frame shows only the panel.
    const NdiFramePlan plan = plan_ndi_frame(drawn);
    ASSERT_NE(std::find_if(plan.texts.begin(), plan.texts.end(),
                           [](const NdiText& t) { return t.text == "Track:\nCopper Pulse"; }),
              plan.texts.end());
    const auto inside_text = [&](int x, int y) {
        return std::any_of(plan.texts.begin(), plan.texts.end(), [&](const NdiText& t) {
            return x >= t.clip_left() && x < t.clip_right() && y >= t.clip_top() && y < t.clip_bottom();
        });
    };
    int differing = 0;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            if (!inside_text(x, y) && !near(without.at(x, y), with_texts.at(x, y))) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0);
    int light_in_title = 0;
    for (int y = 53; y < 89; ++y) {
        for (int x = 914; x < 1259; ++x) {
            light_in_title += with_texts.at(x, y)[0] > 180 ? 1 : 0;
        }
    }
    EXPECT_GT(light_in_title, 100) << "the sound target draws the title";
    const Rgba8 panel = without.at(900, 100);
    int not_panel = 0;
    for (int y = 10; y < 170; ++y) {
        for (int x = 895; x < 1272; ++x) {
            const bool in_box = y >= 21 && y <= 31 && x >= 913 && x <= 1034;
            not_panel += !in_box && !near(without.at(x, y), panel) ? 1 : 0;
        }
    }
    EXPECT_EQ(not_panel, 0) << "no text pixels in lane 0's panel";
}

TEST(NdiTextLayer, AnImageThatCannotBeMadeIsAnError)
{
    qm::test::gui_app_with_fonts();
    NdiTextLayer layer;
    const NdiText text{"00:00:00:00", NdiFont::seven_segment, 26.0f, 0.0f, 0.0f, 100.0f,
                       34.0f,         {210, 210, 210},        true};
    const auto painted = layer.paint(std::span(&text, 1), 200000, 200000);
    ASSERT_FALSE(painted);
    EXPECT_EQ(painted.error(), "the text image of 200000 x 200000 could not be made");
    EXPECT_TRUE(layer.paint(std::span(&text, 1), 200, 100));
    EXPECT_FALSE(layer.painted().isEmpty());
}

TEST_F(NdiGl, TheThreadSendsFramesDrawnOnItsOwnContext)
{
    FakeRuntime fake;
    ASSERT_TRUE(fake.loaded());
    target_.reset();
    NdiThreadConfig config;
    config.surface = surface_;
    config.library = fake_ndi_path();
    auto output = start_ndi_output(std::move(config));
    output->set_enabled(true);
    output->set_frame_rate(30.0);
    ASSERT_TRUE(qm::test::eventually(
        [&] {
            std::lock_guard lock(fake->mutex);
            return fake->frame_count >= 3;
        },
        10s));
    output.reset();
    std::lock_guard lock(fake->mutex);
    EXPECT_EQ(fake->frames.back().xres, 1280);
    EXPECT_EQ(fake->frames.back().yres, 720);
    EXPECT_EQ(fake->last_pixels.size(), 1280u * 720 * 4);
    EXPECT_EQ(fake->send_destroys, 1);
    EXPECT_EQ(fake->destroys, 1);
}

} // namespace
} // namespace qm::ndi::test
