// The whole program with its settings window's Look/Feel page: Decks "6" applied lays out six decks in
// the main window; with deck 5 live, Decks "4" applied leaves four decks and no live deck and saves the
// count; "HSV" with the hue slider at 0.5 applied saves the colour and reaches the main window's
// waveform renderers.
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app/startup.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "mediator/mediator.hpp"
#include "messages/mediator_message.hpp"
#include "state/settings.hpp"
#include "support/files.hpp"
#include "waveform/waveform_fixtures.hpp"
#include "windows/settings/settings_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kLimitMs = 30000;

// The program's Qt UI, keeping the parts start-up hands it, so the test can reach the live state, the
// mediator and the main window's waveform manager.
class PartsKeepingUi final : public Ui
{
  public:
    explicit PartsKeepingUi(std::unique_ptr<QtUi> inner) : inner_(std::move(inner)) {}

    Result<void> create_backend() override { return inner_->create_backend(); }
    Result<void> create_windows(ProgramParts& parts, const Environment& env) override
    {
        parts_ = &parts;
        return inner_->create_windows(parts, env);
    }
    std::function<void(std::uint32_t, std::string)> script_status_sink() override
    {
        return inner_->script_status_sink();
    }
    void run_event_loop() override { inner_->run_event_loop(); }

    QtUi& qt() { return *inner_; }
    ProgramParts* parts() const { return parts_; }

  private:
    std::unique_ptr<QtUi> inner_;
    ProgramParts* parts_ = nullptr;
};

using qm::test::click;
using qm::test::find_item;
using test::choice_tile;
using test::read_json;

TEST(SettingsLookFeel, DeckCountAndHsvColourAppliedFromThePage)
{
    qm::test::TempDir scratch("qm-app-e2e-look-feel");
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path settings_file = folder / "settings.json";
    fs::create_directories(folder);
    // The stacked layout shows every deck (the grid shows four at most).
    Settings settings = default_settings();
    settings.ip = "127.0.0.1";
    settings.stacked_layout = true;
    settings.deck_count = 4;
    settings.two_decks_mode = false;
    ASSERT_TRUE(save_settings(settings, settings_file));

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto keeping = std::make_unique<PartsKeepingUi>(std::make_unique<QtUi>());
    PartsKeepingUi* ui = keeping.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(keeping));
    ProgramSeams& seams = rig.seams;
    // The main window's renderers on recording GPU halves: software rendering makes none of its own.
    auto gpu = std::make_shared<waveform::test::GpuJournal>();

    test::ProgramSteps steps;
    bool timed_out = false;

    const auto settings_item = [&](const char* name) { return test::settings_item(ui->qt(), name); };
    const auto main_bridge = [&]() -> ui::AppBridge& { return ui->qt().windows()->set().main->app_bridge(); };
    // Deck panels the main window shows.
    const auto shown_panels = [&] {
        QQuickItem* root = ui->qt().windows()->set().main->host().window()->contentItem();
        int shown = 0;
        for (int deck = 1; deck <= 6; ++deck) {
            QQuickItem* panel = find_item(root, QStringLiteral("deck_panel_%1").arg(deck));
            shown += panel != nullptr && panel->isVisible() && panel->height() > 0 ? 1 : 0;
        }
        return shown;
    };
    // Pressed once the page is laid out: the row's tiles side by side, "6" last.
    const auto press_deck_tile = [&](const char* label) {
        QQuickItem* row = settings_item("decks_choice");
        QQuickItem* two = choice_tile(row, QStringLiteral("2"));
        QQuickItem* six = choice_tile(row, QStringLiteral("6"));
        if (two == nullptr || six == nullptr || row->x() <= 0 || six->x() <= two->x() || two->width() <= 0) {
            return false;
        }
        click(choice_tile(row, QString::fromLatin1(label)));
        return true;
    };
    const auto apply = [&] {
        click(settings_item("apply_button"));
        return true;
    };
    const auto live_deck = [&] { return ui->parts()->live->live().live_deck; };
    const auto main_renderer_look = [&] {
        std::tuple<std::int32_t, std::array<float, 3>> look{};
        ui->parts()->waveforms.main->with_renderer(0, [&](waveform::WaveformRenderer& r) {
            look = {r.view.shader_index, r.view.hsv};
        });
        return look;
    };

    steps.add("the main window is up with four decks", [&] {
        return ui->qt().windows() != nullptr && ui->qt().windows()->set().main && ui->parts() != nullptr &&
               main_bridge().visible_decks() == 4 && shown_panels() == 4;
    });
    steps.add("the main window's renderers on recording halves", [&] {
        ui->parts()->waveforms.main->init_gpu_all_decks(
            [gpu] { return std::make_unique<waveform::test::RecordingGpu>(gpu); });
        return true;
    });
    test::add_open_settings(steps, ui->qt(), "the Look/Feel tab chosen", "tab_8");
    steps.add("the Decks row shows 4", [&] {
        QQuickItem* row = settings_item("decks_choice");
        return row != nullptr && row->property("current_value").toInt() == 4;
    });
    steps.add("Decks \"6\" pressed", [&] { return press_deck_tile("6"); });
    steps.add("Apply clicked", apply);
    steps.add("the Decks row shows 6 pressed", [&] {
        QQuickItem* row = settings_item("decks_choice");
        if (row->property("current_value").toInt() != 6) {
            steps.failure = "the press did not reach the \"6\" tile";
        }
        return true;
    });
    steps.add("the main window lays out six decks",
              [&] { return main_bridge().visible_decks() == 6 && shown_panels() == 6; });
    // As an OSC "/deck/select" does; asked again until the new deck count lets deck 5 be live.
    steps.add("deck 5 made live", [&] {
        if (live_deck() == 5) {
            return true;
        }
        (void)ui->parts()->mediator->post(mediator_message::Numeric{kMediatorKeyLiveDeck, 0, 5.0});
        return false;
    });
    steps.add("Decks \"4\" pressed", [&] { return press_deck_tile("4"); });
    steps.add("Apply clicked again", apply);
    steps.add("four decks, no live deck, deck_count 4 saved", [&] {
        const auto json = read_json(settings_file);
        return main_bridge().visible_decks() == 4 && shown_panels() == 4 && live_deck() == 0 &&
               !json.is_discarded() && json.value("deck_count", 0) == 4 &&
               !json.value("two_decks_mode", true);
    });
    steps.add("\"HSV\" chosen", [&] {
        QQuickItem* selector = settings_item("waveform_style_selector");
        QMetaObject::invokeMethod(selector, "pick", Q_ARG(QVariant, QVariant(5)));
        return true;
    });
    steps.add("the hue slider set to 0.5", [&] {
        QQuickItem* picker = settings_item("HsvColorPicker");
        QQuickItem* row_h = picker != nullptr ? find_item(picker, QStringLiteral("row_H")) : nullptr;
        QQuickItem* row_v = picker != nullptr ? find_item(picker, QStringLiteral("row_V")) : nullptr;
        // Once the new picker is laid out: the rows below the swatch, one under the other.
        if (row_h == nullptr || row_v == nullptr || row_h->y() < 30 || row_v->y() <= row_h->y()) {
            return false;
        }
        QQuickItem* hue = find_item(row_h, QStringLiteral("slider"));
        // A click at the middle lands within a pixel of 0.5; the value then set exactly, as assistive
        // technology sets it, through the slider's one rule.
        click(hue);
        QMetaObject::invokeMethod(hue, "request", Q_ARG(QVariant, QVariant(0.5)));
        QQuickItem* swatch = find_item(picker, QStringLiteral("swatch"));
        if (hue->property("value").toDouble() != 0.5) {
            steps.failure = fmt::format("the hue slider holds {}", hue->property("value").toDouble());
        } else if (swatch->property("color").value<QColor>() != QColor(0x00, 0xff, 0xff)) {
            steps.failure = "the swatch is " + swatch->property("color").value<QColor>().name().toStdString();
        }
        return true;
    });
    steps.add("Apply clicked for the colour", apply);
    steps.add("settings.json holds the colour and the main window's renderers style 5", [&] {
        const auto json = read_json(settings_file);
        if (json.is_discarded() || json.value("waveform_shader", 0) != 5 || !json.contains("hsv") ||
            !json["hsv"].is_object()) {
            return false;
        }
        const auto& hsv = json["hsv"];
        if (hsv.value("h", -1.0) != 0.5 || hsv.value("s", -1.0) != 1.0 || hsv.value("v", -1.0) != 1.0) {
            steps.failure = "settings.json holds hsv " + hsv.dump();
            return true;
        }
        const auto [style, colour] = main_renderer_look();
        return style == 5 && colour == (std::array<float, 3>{0.5F, 1.0F, 1.0F});
    });

    const int status =
        test::run_program_steps(seams, std::chrono::milliseconds(kLimitMs), steps, ui->qt(), timed_out);
    seams.ui.reset();
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out, rig.err.str()));
}

} // namespace
} // namespace qm::app
