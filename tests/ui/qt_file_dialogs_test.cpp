// The Qt dialogs behind the file dialogs seam, offscreen: each kind opens with its filters, folder and
// proposed name over a window, and answers once accepted, cancelled or destroyed; over a dark window
// of the program a screenshot, read by colour and by OCR, shows the dialog's texts readable.
#include "ui/qt_file_dialogs.hpp"

#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/ui_engine_suite.hpp"
#include "ui/window_host.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
    // Software rendering, so that a grabbed frame shows exactly what the items drew.
    static void SetUpTestSuite()
    {
        test::software_gui_app();
        UiEngineSuite::SetUpTestSuite();
    }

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

    // The popup that shows the open file dialog in `window`.
    QObject* shown_file_dialog_view() { return shown_file_dialog_view(window_); }
    static QObject* shown_file_dialog_view(QQuickWindow& window)
    {
        for (QObject* object : window.findChildren<QObject*>()) {
            if (QString::fromLatin1(object->metaObject()->className()).startsWith("FileDialog_QMLTYPE")) {
                return object;
            }
        }
        return nullptr;
    }

    // The texts of the buttons shown in `window` (the dialog's button box among them).
    static QStringList shown_button_texts(QQuickWindow& window)
    {
        QStringList texts;
        for (QQuickItem* item : window.findChildren<QQuickItem*>()) {
            if (item->inherits("QQuickAbstractButton") && item->isVisible()) {
                texts << item->property("text").toString();
            }
        }
        return texts;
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
    settle();
    EXPECT_TRUE(shown_button_texts(window_).contains("Open"))
        << shown_button_texts(window_).join(", ").toStdString();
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
    // A folder of its own: the dialog's list of an accepted folder must not offer another entry first.
    test::TempDir dir;
    const auto file = dir.path() / "project.ods";
    Answer answer;
    dialogs_->save_file({{{"ODS files", {"ods"}}}, dir.path(), "project.ods"}, record(answer));
    QObject* dialog = only_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("fileMode").toInt(), 2);
    EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{"ODS files (*.ods)"});
    // It saves, and its accept button says so.
    settle();
    const QStringList buttons = shown_button_texts(window_);
    EXPECT_TRUE(buttons.contains("Save")) << buttons.join(", ").toStdString();
    EXPECT_FALSE(buttons.contains("Open")) << buttons.join(", ").toStdString();
    EXPECT_EQ(dialog->property("selectedFile").toUrl(),
              QUrl::fromLocalFile(QString::fromStdString(file.string())));
    QMetaObject::invokeMethod(dialog, "reject");
    settle();
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.chosen, std::nullopt);
    EXPECT_TRUE(dialogs_->open_dialogs().empty());

    // Accepted as proposed.
    Answer saved;
    dialogs_->save_file({{{"ODS files", {"ods"}}}, dir.path(), "project.ods"}, record(saved));
    dialog = only_dialog();
    ASSERT_NE(dialog, nullptr);
    settle();
    QMetaObject::invokeMethod(dialog, "accept");
    settle();
    EXPECT_TRUE(saved.answered);
    EXPECT_EQ(saved.chosen, std::optional<std::filesystem::path>(file));
}

// A name typed into the save dialog's own field, then Save: Qt's dialog answers with the folder's path
// and the name without a file scheme, in the root folder with an empty host before it. Both are the local
// file; a name Qt's parser splits at a '#' is refused with a logged error rather than cut short.
TEST_F(QtDialogs, ANameTypedIntoTheSaveDialogIsTheChosenFile)
{
    test::TempDir dir;
    const struct
    {
        std::filesystem::path folder;
        const char* typed;
        std::optional<std::filesystem::path> chosen;
    } cases[] = {
        {dir.path(), "typed name.csv", dir.path() / "typed name.csv"},
        {"/", "tracklist.csv", std::filesystem::path("/tracklist.csv")},
        {dir.path(), "take#2.csv", std::nullopt},
    };
    for (const auto& c : cases) {
        test::LogCapture log{{spdlog::default_logger()}};
        Answer answer;
        dialogs_->save_file({{{"CSV Files", {"csv"}}}, c.folder, "tracklist.csv"}, record(answer));
        settle();
        QQuickItem* field = nullptr;
        for (QQuickItem* item : window_.findChildren<QQuickItem*>()) {
            if (item->objectName() == QStringLiteral("fileNameTextField") && item->isVisible()) {
                field = item;
            }
        }
        ASSERT_NE(field, nullptr) << c.typed;
        field->setProperty("text", QString::fromUtf8(c.typed));
        // The field's edit finished (Return, or the focus gone to Save), then Save.
        ASSERT_TRUE(QMetaObject::invokeMethod(field, "editingFinished")) << c.typed;
        QObject* dialog = only_dialog();
        ASSERT_NE(dialog, nullptr);
        QMetaObject::invokeMethod(dialog, "accept");
        settle();
        EXPECT_TRUE(answer.answered) << c.typed;
        EXPECT_EQ(answer.chosen, c.chosen) << c.typed;
        EXPECT_EQ(log.lines().empty(), c.chosen.has_value()) << c.typed;
        EXPECT_TRUE(dialogs_->open_dialogs().empty()) << c.typed;
    }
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

QRect scene_rect(const QQuickItem& item)
{
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height())).toAlignedRect();
}

// Edit distance of two short texts, at most `limit` + 1 (all that matters here).
std::size_t edit_distance(const std::string& a, const std::string& b, std::size_t limit)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return std::min(row[b.size()], limit + 1);
}

// Whether a word of the OCR output is `word` with at most one letter misread, dropped or added.
bool ocr_reads(const std::string& output, const std::string& word)
{
    std::istringstream words(output);
    std::string read;
    while (words >> read) {
        if (edit_distance(read, word, 1) <= 1) {
            return true;
        }
    }
    return false;
}

int lightness(QRgb pixel)
{
    return QColor(pixel).lightness();
}

// The program's windows are dark: the dialog over one paints its panes (the folder path bar, the header
// and the footer with its "Filter" label) in the window's dark shades, and the window's light text
// stays readable on them.
TEST_F(QtDialogs, OverADarkProgramWindowTheFileDialogIsReadable)
{
    const QUrl probe = QUrl::fromLocalFile(
        QString::fromStdString((test::source_dir() / "tests/ui/qml/ProbeWindow.qml").string()));
    auto made = WindowHost::create(engine(), {probe, true});
    ASSERT_TRUE(made) << made.error();
    const std::unique_ptr<WindowHost> host = std::move(made.value());
    ASSERT_TRUE(host->style_palette().dark());
    host->window()->resize(900, 640);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));

    test::TempDir dir;
    const auto folder = dir.path() / "Exports";
    std::filesystem::create_directories(folder);
    test::write_text(folder / "setlist.csv", "Track\n");
    QtFileDialogs dialogs(engine().engine(), [&] { return host->window(); });
    Answer answer;
    dialogs.open_file({{{"Setlist files", {"csv"}}}, folder, ""}, record(answer));
    QObject* view = shown_file_dialog_view(*host->window());
    ASSERT_NE(view, nullptr);
    auto* header = view->property("header").value<QQuickItem*>();
    auto* footer = view->property("footer").value<QQuickItem*>();
    ASSERT_TRUE(header != nullptr && footer != nullptr);
    // The popup opens with a short transition; then a frame must show it whole.
    QTRY_VERIFY_WITH_TIMEOUT(view->property("opened").toBool(), 5000);
    QTest::qWait(100);
    const QImage image = host->window()->grabWindow();
    const std::filesystem::path shot = test::fresh_test_output_dir("file_dialog") / "file_dialog.png";
    ASSERT_TRUE(image.save(QString::fromStdString(shot.string())));

    // The panes: the header's and the footer's corner pixels, clear of their texts, are dark.
    for (const auto& [name, pane] : {std::pair{"header", header}, std::pair{"footer", footer}}) {
        const QRect rect = scene_rect(*pane);
        ASSERT_TRUE(image.rect().contains(rect.topLeft() + QPoint(3, 3))) << name;
        EXPECT_LT(lightness(image.pixel(rect.topLeft() + QPoint(3, 3))), 96) << name;
        EXPECT_LT(lightness(image.pixel(rect.bottomRight() - QPoint(3, 3))), 96) << name;
    }

    // OCR reads the dialog's light texts as dark text on white, three times enlarged: only light pixels
    // stay.
    const QRect dialog_rect(view->property("x").toInt(), view->property("y").toInt(),
                            view->property("width").toInt(), view->property("height").toInt());
    ASSERT_TRUE(image.rect().contains(dialog_rect));
    QImage text_only = image.copy(dialog_rect).convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < text_only.height(); ++y) {
        uchar* line = text_only.scanLine(y);
        for (int x = 0; x < text_only.width(); ++x) {
            line[x] = line[x] > 160 ? 0 : 255;
        }
    }
    const std::filesystem::path big = shot.parent_path() / "file_dialog_text.png";
    ASSERT_TRUE(text_only.scaled(text_only.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(QString::fromStdString(big.string())));
    if (const auto version = test::run_to_end({"tesseract", "--version"});
        !version || version->exit_code != 0) {
        GTEST_SKIP() << "tesseract is not available (tesseract-ocr)";
    }
    // One thread: tesseract's OpenMP workers spin for many seconds on a loaded machine.
    const auto ocr =
        test::run_to_end({"env", "OMP_THREAD_LIMIT=1", "tesseract", big.string(), "stdout", "--psm", "11"},
                         std::chrono::seconds(60));
    ASSERT_TRUE(ocr.has_value()) << "tesseract did not finish";
    ASSERT_EQ(ocr->exit_code, 0);
    // Small light text on dark comes back with a letter misread now and then (an "o" as an "e"); an
    // unreadable text comes back as nothing like it.
    for (const char* word : {"Exports", "Filter", "setlist.csv", "Setlist", "files"}) {
        EXPECT_TRUE(ocr_reads(ocr->output, word)) << word << " in:\n" << ocr->output;
    }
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
