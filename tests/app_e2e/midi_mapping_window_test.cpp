// The whole program in-process on a private X server, its MIDI thread on a scripted port: the MIDI
// Mapping window opened from the main window's More menu, deck 2's "Select" clicked, a control change
// from the port is bound (midi_mapping.json holds it) and the same control later makes deck 2 live, while
// the button stays armed; Escape with a learn armed, then another control: nothing is bound and the file
// is unchanged. A folder in the mapping file's place is kept in backups/ and the binding still acts.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "midi/midi_manager.hpp"
#include "midi/testing/fake_midi_port_access.hpp"
#include "state/settings.hpp"
#include "support/files.hpp"
#include "support/quick_items.hpp"
#include "ui/popup_service.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

// A fake MIDI port feeds a real manager that replaces the one in the program's services, so a test
// can inject messages and look at the learn state while the windows run. MappingRun builds that
// setup and queues the steps shared by the tests; each test then adds its own steps or prepares
// the folder before calling run(). The window's pending properties and the manager's learn target
// are two separate states, and the steps check both. Files are examined after the run, when the UI
// is gone.
constexpr int kLimitMs = 30000;
// Used both as the input device in the settings and in the journal entry waited for, so it has to
// match the name, port and 24:0 address given to duplex_port.
const std::string kPads = "Pads:Port 1 24:0";

// Reads the target under the shared lock of the learn state, because the MIDI thread works with
// the same state as the UI thread calling this.
bool learn_pending(const midi::MidiManager& manager)
{
    std::shared_lock lock(manager.pending_learn()->mutex);
    return manager.pending_learn()->target.has_value();
}

// Every item named `name` under `item`, depth first.
void collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out)
{
    if (item == nullptr) {
        return;
    }
    if (item->objectName() == name) {
        out.push_back(item);
    }
    for (QQuickItem* child : item->childItems()) {
        collect(child, name, out);
    }
}

// Every log file's text under `folder`.
std::string all_logs(const fs::path& folder)
{
    std::string text;
    std::error_code ec;
    // With the error_code overload, a missing folder gives an empty text instead of an exception.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        // rfind with position 0 tests for a prefix, so a name such as quillmarsh.log.1 is included
        // too.
        if (entry.is_regular_file() && entry.path().filename().string().rfind("quillmarsh.log", 0) == 0) {
            text += qm::test::read_text(entry.path());
        }
    }
    return text;
}

// The program over a scripted MIDI port whose input is open, with the steps every run takes: the MIDI
// Mapping window opened, deck 2's Select armed, a control change bound, and the same control making deck
// 2 live while the button stays armed.
struct MappingRun
{
    // The default member initializers below have all run before this body starts, so access and
    // manager already exist here.
    explicit MappingRun(const fs::path& root) : folder(root / "QuillmarshViewerPro")
    {
        fs::create_directories(folder);
        Settings settings = default_settings();
        settings.midi_enabled = true;
        settings.midi_settings.midi_input_devices = kPads;
        // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(save_settings(settings, folder / "settings.json"));
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        access->set_ports({midi::testing::duplex_port(24, 0, "Pads", "Port 1")});
        Services services = make_program_services();
        // The test keeps its own share of this manager, so learn_pending sees the very state the
        // program works on.
        services.midi = manager;
        auto qt_ui = std::make_unique<QtUi>();
        ui = qt_ui.get();
        rig = std::make_unique<test::TestSeams>(root, std::move(services), std::move(qt_ui));
    }

    // Dereferences the window set unchecked, so it may be called only from steps that come after
    // the main window is up.
    ui::PopupService& main_popups() const { return ui->windows()->set().main->host().popups(); }
    windows::ProgramWindow* mapping() const { return test::program_window(*ui, "midi mapping"); }
    QQuickItem* button(const char* name) const
    {
        return mapping() != nullptr
                   ? qm::test::find_item(mapping()->window()->contentItem(), QString::fromLatin1(name))
                   : nullptr;
    }
    // The learn as the window shows it, as kind and value: {1, 2} after deck 2's Select, {2, 3}
    // after deck 3's Record Cue and {0, -1} when nothing is armed.
    std::pair<int, int> pending() const
    {
        return {mapping()->root_property("pending_kind").toInt(),
                mapping()->root_property("pending_value").toInt()};
    }
    void step(std::string name, std::function<bool()> body) { steps.add(std::move(name), std::move(body)); }

    // Queues the common steps without running them. Their lambdas capture this, so the object must
    // stay where it is until run() has returned.
    void add_learn_and_act_steps()
    {
        step("the main window is up and the port's input open", [this] {
            // Copied into a local so that begin and end belong to the same snapshot of the
            // journal.
            const auto journal = access->journal();
            return test::main_window_up(*ui) &&
                   std::find(journal.begin(), journal.end(), "connect " + kPads) != journal.end();
        });
        step("the More menu opens", [this] {
            QQuickItem* more =
                qm::test::find_item(test::main_window(*ui)->contentItem(), QStringLiteral("more_button"));
            if (more == nullptr || !more->window()->isExposed()) {
                return false;
            }
            qm::test::click(more);
            // If no popup is open after the click, the step stays due and the next poll clicks
            // again.
            return main_popups().open_count() > 0;
        });
        step("MIDI Mapping chosen in it opens the window", [this] {
            QQuickItem* row = nullptr;
            for (int id : main_popups().open_ids()) {
                std::vector<QQuickItem*> rows;
                collect(main_popups().item(id), QStringLiteral("MainWindowPopupRow"), rows);
                for (QQuickItem* candidate : rows) {
                    if (candidate->property("label").toString() == QStringLiteral("MIDI Mapping")) {
                        row = candidate;
                    }
                }
            }
            // The menu is known to be open by now, so a missing row is reported at once instead of
            // using up the time limit.
            if (row == nullptr) {
                steps.failure = "no MIDI Mapping row in the More menu";
                return true;
            }
            qm::test::click(row);
            return true;
        });
        step("the MIDI Mapping window shows", [this] {
            return mapping() != nullptr && mapping()->is_visible() && button("deck_2_select") != nullptr;
        });
        step("deck 2's Select arms a learn", [this] {
            // Not null here, because the step before waits until this button exists.
            QQuickItem* select = button("deck_2_select");
            if (!select->window()->isExposed() || select->width() <= 0) {
                return false;
            }
            qm::test::click(select);
            return true;
        });
        // The click arms the learn in the UI first. A control sent before the manager has the
        // target would not be taken as the one to bind.
        step("the learn reaches the MIDI thread", [this] { return learn_pending(*manager); });
        step("a control change is bound", [this] {
            // 0xB1 is a control change on MIDI channel 2, 0x10 is controller 16 and 0x40 is the
            // value 64.
            access->deliver_input(std::array<std::uint8_t, 3>{0xB1, 0x10, 0x40});
            return true;
        });
        // Waits for the target to be cleared, so that the next message acts through the new
        // binding instead of being learned.
        step("the learn is done", [this] { return !learn_pending(*manager); });
        step("the same control makes deck 2 live", [this] {
            // Same channel and controller, now with value 127: the binding has to match on the
            // control, not on the value it was learned with.
            access->deliver_input(std::array<std::uint8_t, 3>{0xB1, 0x10, 0x7F});
            return true;
        });
        step("deck 2 is live and the button stays armed", [this] {
            seen = "live deck " + std::to_string(ui->windows()->set().main->app_bridge().live_deck());
            // The pair is still {1, 2} although the manager's target is already gone: the button's
            // armed look outlasts the learn that was completed.
            return ui->windows()->set().main->app_bridge().live_deck() == 2 && pending() == std::pair{1, 2};
        });
    }

    ::testing::AssertionResult run()
    {
        bool timed_out = false;
        const int status =
            test::run_program_steps(rig->seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
        // From here on ui dangles, so helpers such as mapping() and button() must not be called
        // after run().
        rig->seams.ui.reset();
        return test::steps_ran(steps, status, timed_out, "(" + seen + ")\n" + rig->err.str());
    }

    fs::path folder;
    // Built from folder, as manager is from access; members initialize in declaration order, so
    // neither pair may be swapped.
    fs::path mapping_file = folder / "midi_mapping.json";
    std::shared_ptr<midi::testing::FakeMidiPortAccess> access =
        std::make_shared<midi::testing::FakeMidiPortAccess>();
    std::shared_ptr<midi::MidiManager> manager = std::make_shared<midi::MidiManager>(access);
    QtUi* ui = nullptr;
    std::unique_ptr<test::TestSeams> rig;
    test::ProgramSteps steps;
    // What a step last observed; run() puts it into the failure message, which otherwise names
    // only the step that was waited for.
    std::string seen;
};

TEST(MidiMappingWindowProgram, ALearnedControlIsSavedAndActsAndEscapeDropsTheArmedLearn)
{
    qm::test::TempDir scratch("qm-app-midi-mapping");
    MappingRun run(scratch.path());
    std::string saved;
    run.add_learn_and_act_steps();
    run.step("midi_mapping.json holds the binding", [&] {
        saved = fs::exists(run.mapping_file) ? qm::test::read_text(run.mapping_file) : "";
        run.seen = saved;
        // An empty or absent file keeps the step waiting, so saved holds the file's text before
        // the second learn is armed.
        return !saved.empty();
    });
    run.step("deck 3's Record Cue arms a learn", [&] {
        qm::test::click(run.button("deck_3_record_cue"));
        run.mapping()->window()->requestActivate();
        return true;
    });
    run.step("the window has the focus and the learn is armed", [&] {
        run.seen = "active " + std::to_string(run.mapping()->window()->isActive());
        // Activation is granted asynchronously and may be missed, so it is requested again on each
        // poll; the Escape in the next step needs the focus.
        if (!run.mapping()->window()->isActive()) {
            run.mapping()->window()->requestActivate();
            return false;
        }
        return learn_pending(*run.manager) && run.pending() == std::pair{2, 3};
    });
    run.step("Escape", [&] {
        QTest::keyClick(run.mapping()->window(), Qt::Key_Escape);
        return true;
    });
    // Checks both sides of the cancel: the window's pair is back to {0, -1} and the manager no
    // longer has a target.
    run.step("the window is hidden and the learn dropped", [&] {
        run.seen = "visible " + std::to_string(run.mapping()->is_visible());
        return !run.mapping()->is_visible() && !learn_pending(*run.manager) &&
               run.pending() == std::pair{0, -1};
    });
    int quiet_polls = 0;
    run.step("another control binds nothing", [&] {
        // Nothing signals that a message was ignored, so it is sent on the first poll and the step
        // ends on the sixth, when the counter reaches 6. At 100 ms a poll, that leaves about half
        // a second for an unwanted binding to appear.
        if (quiet_polls++ == 0) {
            run.access->deliver_input(std::array<std::uint8_t, 3>{0xB1, 0x11, 0x40});
        }
        return quiet_polls > 5;
    });
    ASSERT_TRUE(run.run());
    // Controller 0x10 appears in the file as decimal 16.
    EXPECT_NE(saved.find("16"), std::string::npos) << saved;
    // Controller 17 came after the Escape, so any difference from the earlier text would mean that
    // it was bound or the file rewritten.
    EXPECT_EQ(qm::test::read_text(run.mapping_file), saved);
}

// midi_mapping.json is a folder: the program starts with an empty mapping and says why, the learn
// moves the folder, its content kept, into backups/ and saves the binding, which acts for the run.
TEST(MidiMappingWindowProgram, AMappingFileThatIsAFolderIsKeptInTheBackupsAndTheBindingActs)
{
    qm::test::TempDir scratch("qm-app-midi-mapping-folder");
    MappingRun run(scratch.path());
    // Has to happen before run(), which is where the program starts and reads the mapping; the
    // constructor has only created the parent folder.
    fs::create_directories(run.mapping_file);
    qm::test::write_text(run.mapping_file / "kept.txt", "earlier");
    run.add_learn_and_act_steps();
    ASSERT_TRUE(run.run());
    const std::string logs = all_logs(run.folder);
    EXPECT_NE(logs.find("Failed to read MIDI mapping " + run.mapping_file.string() + ": Is a directory"),
              std::string::npos)
        << logs;
    EXPECT_NE(logs.find("Moved unreadable file " + run.mapping_file.string()), std::string::npos) << logs;
    std::vector<fs::path> kept;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(run.folder / "backups", ec)) {
        // The marker file identifies the moved folder whatever name it was given in backups. If
        // backups does not exist, the list stays empty and the count below fails.
        if (fs::exists(entry.path() / "kept.txt")) {
            kept.push_back(entry.path());
        }
    }
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(qm::test::read_text(kept.front() / "kept.txt"), "earlier");
    // The path that was a folder at the start must now be an ordinary file holding the new
    // binding.
    ASSERT_TRUE(fs::is_regular_file(run.mapping_file));
    EXPECT_NE(qm::test::read_text(run.mapping_file).find("16"), std::string::npos);
}

} // namespace
} // namespace qm::app
