// The program in-process on its OpenGL window rendering, fed by the feed simulator in a private network
// namespace under a private X server: once the waveforms arrive every deck panel shows its waveform's
// colours with a bright playhead at the centre, deck 1's visible range follows its zoom button, and a
// popped-out deck window draws its own waveform. Screenshots go to test-output/.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "support/files.hpp"
#include "ui/live_image.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;

constexpr std::uint16_t kFeedPort = 3650;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 4;
constexpr int kLimitMs = 40000;
// 1,100 peak frames at 100 a second, then the same divided by the zoom step 1.5.
constexpr double kFirstSpan = 11.0;
constexpr double kZoomedSpan = 11.0 / 1.5;
constexpr double kSpanTolerance = 0.1;

// A deck's waveform view in a grabbed window, in the grab's pixels.
struct WaveformArea
{
    int deck = 0; // 1-based
    QRect rect;
};

// Every visible waveform picture of a window with the deck number its panel carries.
std::vector<WaveformArea> waveform_areas(QQuickWindow& window)
{
    std::vector<WaveformArea> out;
    const double ratio = window.effectiveDevicePixelRatio();
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (qobject_cast<ui::LiveImage*>(child) != nullptr &&
                child->objectName() == "waveform_image_view" && child->isVisible() && child->width() > 20 &&
                child->height() > 10) {
                int deck = 0;
                for (QQuickItem* up = child; up != nullptr && deck == 0; up = up->parentItem()) {
                    deck = up->property("deck_number").toInt();
                }
                const QRectF scene = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
                out.push_back({deck, QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect()});
            }
            walk(child);
        }
    };
    walk(window.contentItem());
    return out;
}

// What the picture of one waveform area shows.
struct AreaLook
{
    double coloured = 0.0;   // share of pixels with a clear hue (the waveform's colours)
    int bright_columns = 0;  // columns within 3 px of the centre that are bright over most of the height
    int bright_far_away = 0; // the same 20 to 40 px away from the centre (none: the playhead is narrow)
};

AreaLook look_at(const QImage& image, const QRect& area)
{
    AreaLook look;
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty()) {
        return look;
    }
    int coloured = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int hi = std::max({c.red(), c.green(), c.blue()});
            const int lo = std::min({c.red(), c.green(), c.blue()});
            coloured += hi - lo > 60 ? 1 : 0;
        }
    }
    look.coloured = double(coloured) / double(r.width() * r.height());
    const auto bright = [&](int x) {
        int rows = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            rows += std::min({c.red(), c.green(), c.blue()}) >= 170 ? 1 : 0;
        }
        return rows >= r.height() * 8 / 10;
    };
    const int centre = r.left() + r.width() / 2;
    for (int x = centre - 3; x <= centre + 3; ++x) {
        look.bright_columns += bright(x) ? 1 : 0;
    }
    for (int d = 20; d <= 40; ++d) {
        look.bright_far_away += (bright(centre - d) ? 1 : 0) + (bright(centre + d) ? 1 : 0);
    }
    return look;
}

std::string describe(const std::vector<WaveformArea>& areas, const QImage& image)
{
    std::string out;
    for (const auto& area : areas) {
        const AreaLook look = look_at(image, area.rect);
        out += fmt::format("deck {} at {},{} {}x{}: coloured {:.3f}, bright centre columns {}, far {}\n",
                           area.deck, area.rect.x(), area.rect.y(), area.rect.width(), area.rect.height(),
                           look.coloured, look.bright_columns, look.bright_far_away);
    }
    return out;
}

// Whether every deck 1 to kDecks of a grab shows its waveform's colours and a narrow bright playhead at
// the centre. The picture is sampled at one moment while the playheads move, so the test grabs again
// until it does (or the time limit ends the run), and the assertions below then read that grab.
bool decks_drawn(const std::vector<WaveformArea>& areas, const QImage& image)
{
    std::array<bool, kDecks> seen{};
    for (const auto& area : areas) {
        if (area.deck < 1 || area.deck > kDecks) {
            continue;
        }
        const AreaLook look = look_at(image, area.rect);
        if (look.coloured <= 0.05 || look.bright_columns < 1 || look.bright_columns > 4 ||
            look.bright_far_away != 0) {
            return false;
        }
        seen[std::size_t(area.deck - 1)] = true;
    }
    return std::all_of(seen.begin(), seen.end(), [](bool s) { return s; });
}

bool on_xcb()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && std::string(platform) == "xcb";
}

double span_of(ui::AppBridge& bridge, int row)
{
    return bridge.deck_or_empty(row).view_range().span;
}

bool has_frame(ui::AppBridge& bridge, int row)
{
    return bridge.deck_or_empty(row).waveform_image().is_frame();
}

TEST(WindowWaveforms, DecksDrawTheirWaveformsZoomAndPopOut)
{
    if (!on_xcb()) {
        GTEST_SKIP() << "needs a real X server with Mesa (the xvfb run)";
    }
    qm::test::TempDir scratch("qm-window-waveforms");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const std::vector<std::uint32_t> sources(kDecks, make_address_v4(kSimSource).to_uint());
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kFeedPort, sources));

    // The program's own rendering set-up, before the application object exists.
    use_opengl_window_rendering();
    auto simulator =
        qm::test::start_steady_feed_sim(kListenIp, kFeedPort, kDecks, 80, scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));
    ProgramSeams& seams = rig.seams;

    enum class Phase
    {
        waveforms,
        zoomed,
        popped_out,
        done
    };
    Phase phase = Phase::waveforms;
    bool timed_out = false;
    bool opengl = false;
    double first_span = 0.0;
    double zoomed_span = 0.0;
    QImage main_grab;
    QImage deck_grab;
    std::vector<WaveformArea> main_areas;
    std::vector<WaveformArea> deck_areas;
    const fs::path out_dir = qm::test::test_output_dir();
    const auto poll = [&]() -> bool {
        windows::Windows* windows = ui->windows();
        if (windows == nullptr || !windows->set().main) {
            return false;
        }
        windows::MainWindow& main = *windows->set().main;
        QQuickWindow& main_window = *main.host().window();
        ui::AppBridge& bridge = main.app_bridge();
        opengl = main_window.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
        switch (phase) {
        case Phase::waveforms: {
            for (int k = 0; k < kDecks; ++k) {
                if (!has_frame(bridge, k) || span_of(bridge, k) < 1.0) {
                    return false;
                }
            }
            first_span = span_of(bridge, 0);
            main_grab = main_window.grabWindow();
            main_areas = waveform_areas(main_window);
            if (!decks_drawn(main_areas, main_grab)) {
                return false;
            }
            main.deck_actions().zoom_deck(1, 1.0);
            phase = Phase::zoomed;
            return false;
        }
        case Phase::zoomed:
            if (std::abs(span_of(bridge, 0) - first_span) < 0.5) {
                return false;
            }
            zoomed_span = span_of(bridge, 0);
            main.deck_actions().pop_out_deck(1);
            phase = Phase::popped_out;
            return false;
        case Phase::popped_out: {
            windows::DeckWindow& deck = *windows->set().decks[0];
            if (!deck.is_visible() || !has_frame(deck.app_bridge(), 0) ||
                span_of(deck.app_bridge(), 0) < 1.0) {
                return false;
            }
            deck_grab = deck.window()->grabWindow();
            deck_areas = waveform_areas(*deck.window());
            if (deck_areas.empty() || look_at(deck_grab, deck_areas.front().rect).bright_columns < 1) {
                return false;
            }
            phase = Phase::done;
            main_window.close();
            return true;
        }
        case Phase::done:
            return true;
        }
        return false;
    };

    const int status = test::run_program_polling(seams, std::chrono::milliseconds(kLimitMs), poll, timed_out);
    seams.ui.reset();
    fs::create_directories(out_dir);
    if (!main_grab.isNull()) {
        main_grab.save(QString::fromStdString((out_dir / "window_waveforms_main.png").string()));
    }
    if (!deck_grab.isNull()) {
        deck_grab.save(QString::fromStdString((out_dir / "window_waveforms_deck1.png").string()));
    }
    ASSERT_FALSE(timed_out) << "stopped in phase " << int(phase) << "; the last grab of the main window:\n"
                            << describe(main_areas, main_grab);
    ASSERT_EQ(status, 0) << rig.err.str() << qm::test::read_text(scratch.path() / "feed-sim.log");
    ASSERT_TRUE(opengl) << "the windows did not render with OpenGL";
    ASSERT_EQ(phase, Phase::done);

    EXPECT_NEAR(first_span, kFirstSpan, kSpanTolerance);
    EXPECT_NEAR(zoomed_span, kZoomedSpan, kSpanTolerance);

    // Decks 1 to 4 of the main window: the waveform's colours and a narrow bright playhead at the centre.
    std::array<bool, kDecks> seen{};
    for (const auto& area : main_areas) {
        if (area.deck < 1 || area.deck > kDecks) {
            continue;
        }
        seen[std::size_t(area.deck - 1)] = true;
        const AreaLook look = look_at(main_grab, area.rect);
        EXPECT_GT(look.coloured, 0.05) << "deck " << area.deck << "\n" << describe(main_areas, main_grab);
        EXPECT_GE(look.bright_columns, 1) << "deck " << area.deck << "\n" << describe(main_areas, main_grab);
        EXPECT_LE(look.bright_columns, 4) << "deck " << area.deck << "\n" << describe(main_areas, main_grab);
        EXPECT_EQ(look.bright_far_away, 0) << "deck " << area.deck << "\n" << describe(main_areas, main_grab);
    }
    for (int k = 0; k < kDecks; ++k) {
        EXPECT_TRUE(seen[std::size_t(k)]) << "no waveform area of deck " << k + 1 << " in the main window";
    }

    // The popped-out deck window draws its own.
    ASSERT_FALSE(deck_areas.empty());
    const AreaLook popped = look_at(deck_grab, deck_areas.front().rect);
    EXPECT_GT(popped.coloured, 0.05) << describe(deck_areas, deck_grab);
    EXPECT_GE(popped.bright_columns, 1) << describe(deck_areas, deck_grab);
}

} // namespace
} // namespace qm::app
