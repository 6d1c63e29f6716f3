// The whole program with the Timecode B window opened: a click on its "Deck 2" tile goes to the mediator
// as the Timecode B deck, the processing thread takes it into the live state, and the next refresh moves
// the window's highlight to that tile; until then the window shows what it showed.
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "state/settings.hpp"
#include "support/files.hpp"
#include "support/quick_items.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

// Milliseconds, passed to run_program_steps once together with the whole list of steps.
constexpr int kLimitMs = 20000;

// Walks the item tree depth first, a parent before its children, and appends to `out` without
// clearing it, so several calls can fill one list. `item` must not be null.
void collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out)
{
    if (item->objectName() == name) {
        out.push_back(item);
    }
    for (QQuickItem* child : item->childItems()) {
        collect(child, name, out);
    }
}

// The labels of the highlighted tiles.
std::vector<std::string> highlighted(QQuickWindow& window)
{
    // Two names are gathered into one list, so an Off tile comes after the deck tiles in the
    // result wherever it stands in the window.
    std::vector<QQuickItem*> tiles;
    collect(window.contentItem(), QStringLiteral("TimecodeBPartA"), tiles);
    collect(window.contentItem(), QStringLiteral("off_tile"), tiles);
    std::vector<std::string> out;
    for (QQuickItem* tile : tiles) {
        // The colour must match exactly. An item without an "accent" property gives an invalid
        // QColor, which equals no real colour, so it is left out.
        if (tile->property("accent").value<QColor>() == QColor("#3c82dc")) {
            out.push_back(tile->property("label").toString().toStdString());
        }
    }
    return out;
}

TEST(TimecodeBE2e, ATileClickMovesTheHighlightThroughTheProgram)
{
    qm::test::TempDir scratch("qm-app-timecode-b");
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    fs::create_directories(folder);
    ASSERT_TRUE(save_settings(default_settings(), folder / "settings.json"));
    auto qt_ui = std::make_unique<QtUi>();
    // Taken before the unique_ptr is moved into the rig, because the step bodies still need the
    // object afterwards.
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));
    test::ProgramSteps steps;
    std::string& failure = steps.failure;
    bool timed_out = false;
    QQuickWindow* window = nullptr;
    std::string seen;
    steps.add("the main window is up", [&] { return test::main_window_up(*ui); });
    steps.add("Timecode B opened with Off chosen", [&] {
        // The body runs again on later polls until it returns true, so the null check keeps the
        // window from being opened again each time.
        if (window == nullptr) {
            ui->windows()->open("timecode B");
            window = ui->windows()->set().find("timecode B")->window();
        }
        seen = fmt::format("{}", fmt::join(highlighted(*window), ","));
        return window->isExposed() && highlighted(*window) == std::vector<std::string>{"Off"};
    });
    steps.add("Deck 2 clicked", [&] {
        std::vector<QQuickItem*> tiles;
        collect(window->contentItem(), QStringLiteral("TimecodeBPartA"), tiles);
        for (QQuickItem* tile : tiles) {
            // The tile's label is the bare number "2". Its click is made once, since the step then
            // returns true.
            if (tile->property("label").toString() == "2") {
                qm::test::click(tile);
                return true;
            }
        }
        failure = "no Deck 2 tile";
        return true;
    });
    steps.add("the highlight on Deck 2", [&] {
        seen = fmt::format("{}", fmt::join(highlighted(*window), ","));
        // The window's property and its colours have to agree, and the one-element list also rules
        // out Off still being lit beside 2.
        return window->property("selected_deck").toInt() == 2 &&
               highlighted(*window) == std::vector<std::string>{"2"};
    });
    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    // `ui` and `window` must not be used below this line; the check that follows needs only plain
    // values and the rig's error text.
    rig.seams.ui.reset();
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out, "(highlighted: " + seen + ")\n" + rig.err.str()));
}

} // namespace
} // namespace qm::app
