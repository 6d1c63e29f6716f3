// The whole program with a project.ods and a state.json of another project name: the name typed into
// the main window's project field and committed with Return is, after SIGTERM, in both state.json and
// project.ods's meta sheet, the rest of state.json kept; LibreOffice, when it is installed, reads the name
// from the saved meta sheet.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "project/project_metadata.hpp"
#include "state/app_state.hpp"
#include "state/settings.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/quick_items.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

constexpr int kLimitMs = 20000;
constexpr const char* kTypedName = "Encore Night 26";

TEST(ProjectNameE2e, TheTypedNameIsKeptInStateAndProject)
{
    qm::test::TempDir scratch("qm-app-project-name");
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    fs::create_directories(folder);
    ASSERT_TRUE(save_settings(default_settings(), folder / "settings.json"));
    const fs::path project = folder / "project.ods";
    project::save_project_metadata_sheet(project::ProjectMetadata("Opening Set"), project);
    AppStateFile state;
    state.project_name = "Opening Set";
    state.chat_username = "booth";
    ASSERT_TRUE(save_app_state(state, folder / "state.json"));

    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));
    // SIGTERM ends the event loop, as it does for the program, and the shutdown saves run.
    rig.seams.own_quit_signals = true;

    test::ProgramSteps steps;
    std::string& failure = steps.failure;
    bool timed_out = false;
    steps.add("the main window is up", [&] { return test::main_window_up(*ui); });
    steps.add("the name typed and Return pressed", [&] {
        QQuickItem* field =
            qm::test::find_item(test::main_window(*ui)->contentItem(), QStringLiteral("project_name_field"));
        if (field == nullptr || !field->isVisible()) {
            return false;
        }
        const QString shown = qm::test::type_over(field, kTypedName);
        if (shown != QString::fromUtf8(kTypedName)) {
            failure = fmt::format("the field shows \"{}\"", shown.toStdString());
            return true;
        }
        QTest::keyClick(field->window(), Qt::Key_Return);
        return true;
    });
    steps.add("SIGTERM", [&] {
        ::kill(::getpid(), SIGTERM);
        return true;
    });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    rig.seams.ui.reset();
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out, rig.err.str()));

    const AppStateFile saved = load_app_state(folder / "state.json");
    EXPECT_EQ(saved.project_name, kTypedName);
    EXPECT_EQ(saved.chat_username, "booth");
    EXPECT_EQ(project::load_project_metadata(project)->project_name(), kTypedName);

    // Every sheet converted to CSV, one file per sheet named after it.
    const fs::path out = qm::test::fresh_test_output_dir("project-name-program");
    const auto soffice =
        qm::test::run_to_end({"soffice", "-env:UserInstallation=file://" + (out / "lo-profile").string(),
                              "--headless", "--norestore", "--convert-to",
                              "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                              "--outdir", out.string(), project.string()},
                             out / "soffice.log", std::chrono::seconds(120));
    if (!soffice || soffice->exit_code != 0) {
        GTEST_SKIP() << "LibreOffice did not convert project.ods";
    }
    EXPECT_EQ(qm::test::read_text(out / "project-meta.csv"),
              fmt::format("Key,Value\nproject_name,{}\n", kTypedName));
}

} // namespace
} // namespace qm::app
