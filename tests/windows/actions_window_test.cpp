// The Actions window among every window: its opener's period from the windows' epoch clock in the local
// zone, and its signals through the backend to the project's track log and cache.
#include "windows/actions/actions_window.hpp"

#include "support/files.hpp"
#include "windows/windows_test_support.hpp"

#include <QCoreApplication>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace qm::windows {
namespace {

using namespace window_tests;

// TZ for one test, the earlier value back afterwards.
class ScopedZone
{
  public:
    explicit ScopedZone(const char* zone)
    {
        if (const char* was = std::getenv("TZ")) {
            previous_ = was;
        }
        ::setenv("TZ", zone, 1);
    }
    ~ScopedZone()
    {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

  private:
    std::optional<std::string> previous_;
};

project::LocalDateTime at(int year, int month, int day, int hour, int minute, int second)
{
    return {year, month, day, hour, minute, second};
}

QString field_text(ProgramWindow& window, const char* field)
{
    auto* item = window.window()->findChild<QQuickItem*>(QString::fromLatin1(field));
    return item != nullptr ? item->property("text").toString() : QString("no field");
}

// Each show from hidden: four hours before the clock's instant to it, local in TZ's zone, to the second.
TEST_F(WindowsTest, ActionsOpenerResetsThePeriodToTheLastFourHours)
{
    ScopedZone berlin("Europe/Berlin");
    now_ = 1773477042; // 2026-03-14 09:30:42 in Berlin
    create();
    auto* actions = dynamic_cast<ActionsWindow*>(set().find("actions"));
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->export_start(), at(0, 0, 0, 0, 0, 0)); // never shown yet
    windows_->open("actions");
    EXPECT_TRUE(actions->is_visible());
    EXPECT_EQ(actions->size(), QSize(500, 350));
    EXPECT_EQ(actions->export_start(), at(2026, 3, 14, 5, 30, 42));
    EXPECT_EQ(actions->export_end(), at(2026, 3, 14, 9, 30, 42));
    EXPECT_EQ(field_text(*actions, "start_field"), "14/03/2026  05:30 AM");

    // Picks in both fields, then a hide and a new show: everything back to the clock's period.
    QObject* root = actions->window();
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "write_start", Q_ARG(QVariant, 1), Q_ARG(QVariant, 2),
                                          Q_ARG(QVariant, 2020), Q_ARG(QVariant, 13), Q_ARG(QVariant, 7)));
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "write_end", Q_ARG(QVariant, 3), Q_ARG(QVariant, 4),
                                          Q_ARG(QVariant, 2021), Q_ARG(QVariant, 0), Q_ARG(QVariant, 9)));
    EXPECT_EQ(actions->export_start(), at(2020, 2, 1, 13, 7, 42));
    EXPECT_EQ(field_text(*actions, "start_field"), "01/02/2020  01:07 PM");
    windows_->open("actions"); // shown: raised only
    EXPECT_EQ(actions->export_start(), at(2020, 2, 1, 13, 7, 42));
    actions->hide();
    now_ += 60;
    windows_->open("actions");
    EXPECT_EQ(actions->export_start(), at(2026, 3, 14, 5, 31, 42));
    EXPECT_EQ(actions->export_end(), at(2026, 3, 14, 9, 31, 42));
    EXPECT_EQ(field_text(*actions, "start_field"), "14/03/2026  05:31 AM");
    EXPECT_EQ(field_text(*actions, "end_field"), "14/03/2026  09:31 AM");

    // Across the spring gap: four real hours, so 06:30 CEST gives 01:30 CET.
    actions->hide();
    now_ = 1774758600; // 2026-03-29 06:30:00 in Berlin
    windows_->open("actions");
    EXPECT_EQ(actions->export_start(), at(2026, 3, 29, 1, 30, 0));
    EXPECT_EQ(actions->export_end(), at(2026, 3, 29, 6, 30, 0));
}

// The root signals reach the project: Clear History empties track_log.jsonl, Clear Cache empties the
// configuration folder's cache/, and the export asks for its file only on a later turn of the loop.
TEST_F(WindowsTest, ActionsSignalsReachTheProject)
{
    auto project = std::const_pointer_cast<project::ProjectTaskContext>(program_.project);
    project->track_log = scratch_.path() / "track_log.jsonl";
    project->config_dir = scratch_.path();
    std::filesystem::create_directories(scratch_.path() / "cache" / "sub");
    qm::test::write_text(scratch_.path() / "cache" / "a.rwf", "x");
    qm::test::write_text(project->track_log, "{}\n");
    create();
    ProgramWindow* window = set().find("actions");
    ASSERT_NE(window, nullptr);
    QObject* root = window->window();

    ASSERT_TRUE(QMetaObject::invokeMethod(root, "clear_history"));
    EXPECT_EQ(qm::test::read_text(project->track_log), "");
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "clear_cache"));
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.path() / "cache"));

    windows_->open("actions");
    const QVariant start = root->property("export_start");
    const QVariant end = root->property("export_end");
    dialogs_->answers.push_back(std::nullopt);
    ASSERT_TRUE(
        QMetaObject::invokeMethod(root, "export_history", Q_ARG(QVariant, start), Q_ARG(QVariant, end)));
    EXPECT_EQ(dialogs_->count("save"), 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs_->count("save"), 1u);
}

} // namespace
} // namespace qm::windows
