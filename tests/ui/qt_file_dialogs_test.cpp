// The Qt dialogs behind the file dialogs seam, offscreen: each kind opens with its filters, folder and
// proposed name over a window, and answers once accepted, cancelled or destroyed.
#include "ui/qt_file_dialogs.hpp"

#include "support/files.hpp"
#include "support/ui_engine_suite.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <chrono>
#include <thread>

namespace qm::ui {
namespace {

struct Answer
{
    bool answered = false;
    std::optional<std::filesystem::path> chosen;
};

class QtDialogs : public test::UiEngineSuite
{
  protected:
    void SetUp() override
    {
        window_.resize(800, 600);
        window_.show();
        dialogs_ = std::make_unique<QtFileDialogs>(engine().engine(), [this] { return &window_; });
    }

    project::FileChosen record(Answer& answer)
    {
        return [&answer](std::optional<std::filesystem::path> chosen) {
            answer.answered = true;
            answer.chosen = std::move(chosen);
        };
    }

    // Lets the event loop run a few turns (deferred deletes included).
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    QObject* only_dialog()
    {
        const auto open = dialogs_->open_dialogs();
        EXPECT_EQ(open.size(), 1u);
        return open.empty() ? nullptr : open.front();
    }

    // The popup that shows the open file dialog in the window.
    QObject* shown_file_dialog_view()
    {
        for (QObject* object : window_.findChildren<QObject*>()) {
            if (QString::fromLatin1(object->metaObject()->className()).startsWith("FileDialog_QMLTYPE")) {
                return object;
            }
        }
        return nullptr;
    }

    QQuickWindow window_;
    std::unique_ptr<QtFileDialogs> dialogs_;
};

TEST(DialogNameFilters, NameThenPatterns)
{
    EXPECT_EQ(dialog_name_filters({{"Cuelist files", {"csv", "ods"}}, {"CSV files", {"csv"}}}),
              (QStringList{"Cuelist files (*.csv *.ods)", "CSV files (*.csv)"}));
}

TEST_F(QtDialogs, AnOpenDialogShowsTheRequestAndGivesTheAcceptedFile)
{
    test::TempDir dir;
    const auto file = dir.path() / "list.csv";
    test::write_text(file, "Track\n");
    Answer answer;
    dialogs_->open_file({{{"Setlist files", {"csv", "nml", "ods"}}, {"CSV files", {"csv"}}}, dir.path(), ""},
                        record(answer));
    QObject* dialog = only_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("fileMode").toInt(), 0);
    EXPECT_EQ(dialog->property("nameFilters").toStringList(),
              (QStringList{"Setlist files (*.csv *.nml *.ods)", "CSV files (*.csv)"}));
    EXPECT_EQ(dialog->property("currentFolder").toUrl(),
              QUrl::fromLocalFile(QString::fromStdString(dir.path().string())));
    EXPECT_EQ(dialog->property("parentWindow").value<QWindow*>(), &window_);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_FALSE(answer.answered);

    // The user picks the file in the dialog's own view (the Qt Quick implementation offscreen).
    QObject* view = shown_file_dialog_view();
    ASSERT_NE(view, nullptr);
    view->setProperty("selectedFile", QUrl::fromLocalFile(QString::fromStdString(file.string())));
    QMetaObject::invokeMethod(dialog, "accept");
    settle();
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.chosen, std::optional<std::filesystem::path>(file));
    EXPECT_TRUE(dialogs_->open_dialogs().empty());
}

TEST_F(QtDialogs, ASaveDialogProposesTheNameAndCancelGivesNothing)
{
    Answer answer;
    dialogs_->save_file({{{"ODS files", {"ods"}}}, "/tmp", "project.ods"}, record(answer));
    QObject* dialog = only_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("fileMode").toInt(), 2);
    EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{"ODS files (*.ods)"});
    EXPECT_EQ(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile("/tmp/project.ods"));
    QMetaObject::invokeMethod(dialog, "reject");
    settle();
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.chosen, std::nullopt);
    EXPECT_TRUE(dialogs_->open_dialogs().empty());

    // Accepted as proposed.
    Answer saved;
    dialogs_->save_file({{{"ODS files", {"ods"}}}, "/tmp", "project.ods"}, record(saved));
    dialog = only_dialog();
    ASSERT_NE(dialog, nullptr);
    settle();
    QMetaObject::invokeMethod(dialog, "accept");
    settle();
    EXPECT_TRUE(saved.answered);
    EXPECT_EQ(saved.chosen, std::optional<std::filesystem::path>("/tmp/project.ods"));
}

TEST_F(QtDialogs, AMessageBoxShowsItsTextAndAnswersWhenClosed)
{
    bool closed = false;
    dialogs_->message_box("Import failed", "Couldn't import show.ods.", [&] { closed = true; });
    QObject* dialog = only_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("title").toString(), "Import failed");
    EXPECT_EQ(dialog->property("text").toString(), "Couldn't import show.ods.");
    EXPECT_EQ(dialog->property("buttons").toInt(), 0x00000400);
    EXPECT_FALSE(closed);
    QMetaObject::invokeMethod(dialog, "accept");
    settle();
    EXPECT_TRUE(closed);
}

TEST_F(QtDialogs, DialogsGoneWithTheirOwnerAnswerAsCancelled)
{
    Answer answer;
    bool closed = false;
    dialogs_->open_file({{{"ODS files", {"ods"}}}, "/tmp", ""}, record(answer));
    dialogs_->message_box("t", "x", [&] { closed = true; });
    EXPECT_EQ(dialogs_->open_dialogs().size(), 2u);
    dialogs_.reset();
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.chosen, std::nullopt);
    EXPECT_TRUE(closed);
}

TEST(DocumentsFolder, IsNeverEmpty)
{
    (void)test::gui_app();
    auto engine = UiEngine::create();
    ASSERT_TRUE(engine);
    QtFileDialogs dialogs((*engine)->engine(), nullptr);
    EXPECT_FALSE(dialogs.documents_folder().empty());
}

} // namespace
} // namespace qm::ui
