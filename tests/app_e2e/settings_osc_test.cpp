// The whole program with OSC in on 8000 and out to 9000, oscdump listening on 9000 and 9100 and the
// feed simulator playing: on the settings window's OSC page the user types 9100 into "OSC Send Port"
// and 8100 into "OSC Listen Port" and clicks Apply. From then on a deck chosen over OSC on 8100 sends
// its beats and titles to 9100 and nothing more reaches 9000, while OSC to 8000 changes nothing.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "windows/settings/settings_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The ports are fixed, so the test needs them free on the machine or network namespace it runs in.
// The old and new pairs share no number, so a line heard on 9100 cannot come from the old output
// setting.
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOldListenPort = 8000;
constexpr std::uint16_t kOldSendPort = 9000;
constexpr std::uint16_t kNewListenPort = 8100;
constexpr std::uint16_t kNewSendPort = 9100;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 4;
constexpr int kLimitMs = 60000;

// rfind with start 0 can match only at the beginning of the text, so a prefix that occurs later in
// a line does not count.
bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// What one oscdump printed while the poll read it, without blocking the UI thread for long.
struct Dump
{
    // Empty until the test assigns the started tool; read() dereferences it unchecked, so the test
    // asserts both tools before the first poll.
    std::optional<qm::test::Oscdump> tool;
    std::vector<std::string> seen;

    // Takes every line already waiting and stops at the first 10 ms without one. Lines are only
    // ever appended, so an index or size noted earlier stays valid for later comparisons.
    void read()
    {
        while (auto line = tool->next(10ms)) {
            seen.push_back(*line);
        }
    }
    // Looks at everything heard since the start, not just at the latest read; a check for new
    // lines has to compare positions in `seen` instead.
    bool saw(const std::string& prefix) const
    {
        for (const std::string& line : seen) {
            if (starts_with(line, prefix)) {
                return true;
            }
        }
        return false;
    }
};

TEST(SettingsOsc, PortsTypedOnTheOscPageMoveTheInputAndTheOutput)
{
    qm::test::TempDir scratch("qm-app-e2e-settings-osc");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    // An ASSERT inside a helper only returns from that helper; the wrapper makes its failure end
    // this test as well.
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path settings_file = folder / "settings.json";
    std::vector<std::uint32_t> sources(kDecks, make_address_v4(kSimSource).to_uint());
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kFeedPort, sources));
    Settings settings;
    ASSERT_NO_FATAL_FAILURE(qm::test::enable_osc_input(folder, kListenIp, kOldListenPort, settings));
    // Set after the helper has had `settings`, so the file saved below carries both the input on
    // 8000 and the output to 9000, which a later step expects to see in the fields.
    settings.osc_sender_ip = kListenIp;
    settings.osc_sender_port = kOldSendPort;
    ASSERT_TRUE(save_settings(settings, settings_file));

    Dump old_out;
    Dump new_out;
    // Both listeners run before the program starts, so nothing it sends to either port goes
    // unheard. The probes below do not begin with "/quillmarsh/", so no later check can mistake
    // one for program output.
    old_out.tool = qm::test::Oscdump::start(kOldSendPort);
    new_out.tool = qm::test::Oscdump::start(kNewSendPort);
    ASSERT_TRUE(old_out.tool && new_out.tool) << "cannot start oscdump";
    ASSERT_TRUE(old_out.tool->await_ready([] {
        (void)qm::test::oscsend(kOldSendPort, {"/probe", "i", "0"});
    }));
    ASSERT_TRUE(new_out.tool->await_ready([] {
        (void)qm::test::oscsend(kNewSendPort, {"/probe", "i", "0"});
    }));

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto simulator =
        qm::test::start_steady_feed_sim(kListenIp, kFeedPort, kDecks, 120, scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    auto qt_ui = std::make_unique<QtUi>();
    // Taken before the move, because the rig owns the UI afterwards. The pointer is good until
    // `rig.seams.ui.reset()` near the end, and the steps that use it all run before that.
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    test::ProgramSteps steps;
    const auto step = [&](std::string name, std::function<bool()> body) {
        steps.add(std::move(name), std::move(body));
    };
    bool timed_out = false;
    std::string& failure = steps.failure;
    // The zero time is long past, so the first select goes out on the first poll that needs one.
    Clock::time_point next_send{};
    // Serves two steps in turn: first as the end of the silence awaited on 9000, then as the end
    // of the watch after the select to 8000. The zero value means that no wait has begun.
    Clock::time_point quiet_until{};
    std::size_t old_seen_after_drain = 0;
    std::size_t new_seen_before_old_select = 0;

    const auto item = [&](const char* name) { return test::settings_item(*ui, name); };
    const auto type_into = [&](const char* name, std::uint16_t port) {
        const QString shown = qm::test::type_over(item(name), std::to_string(port));
        if (shown != QString::number(port)) {
            failure = fmt::format("{} shows {}", name, shown.toStdString());
        }
    };
    // Sends `/deck/select deck` to `port` now and then until `done` holds.
    const auto select_until = [&](std::uint16_t port, int deck, const std::function<bool()>& done) {
        old_out.read();
        new_out.read();
        // Tested before sending, so no further select leaves once the wanted lines are in.
        if (done()) {
            return true;
        }
        // Repeated every 500 ms at most, since a select sent while nothing listens on the port yet
        // is lost without an answer. The polls in between only read.
        if (Clock::now() >= next_send) {
            if (!qm::test::oscsend(port, {"/deck/select", "i", std::to_string(deck)})) {
                failure = "oscsend failed";
            }
            next_send = Clock::now() + 500ms;
        }
        return false;
    };

    step("the main window is up", [&] { return test::main_window_up(*ui); });
    step("deck 2 chosen over OSC on 8000 sends its beats to 9000", [&] {
        // The titles of deck 2 show that the select took effect; beats alone would not tell which
        // deck was chosen.
        return select_until(kOldListenPort, 2, [&] {
            return old_out.saw("/quillmarsh/beat") && old_out.saw("/quillmarsh/meta/2");
        });
    });
    test::add_open_settings(steps, *ui, "the OSC tab chosen", "tab_3");
    step("the OSC page shows the ports", [&] {
        QQuickItem* send = item("osc_sender_port_field");
        QQuickItem* listen = item("osc_receiver_port_field");
        return send != nullptr && listen != nullptr &&
               send->property("text").toString() == QString::number(kOldSendPort) &&
               listen->property("text").toString() == QString::number(kOldListenPort);
    });
    step("9100 typed into OSC Send Port, 8100 into OSC Listen Port", [&] {
        type_into("osc_sender_port_field", kNewSendPort);
        type_into("osc_receiver_port_field", kNewListenPort);
        return true;
    });
    step("Apply clicked", [&] {
        qm::test::click(item("apply_button"));
        return true;
    });
    step("settings.json holds the new ports", [&] {
        const auto json = test::read_json(settings_file);
        // The default 0 equals neither port, so a missing key counts as not saved yet, as does a
        // file that does not parse, and the step polls again.
        return !json.is_discarded() && json.value("osc_sender_port", 0) == kNewSendPort &&
               json.value("osc_receiver_port", 0) == kNewListenPort;
    });
    step("deck 1 chosen over OSC on 8100 sends its beats and titles to 9100", [&] {
        // Deck 1, not the deck 2 chosen earlier: its titles on 9100 prove that the select on 8100
        // was heard and not just that the output moved.
        return select_until(kNewListenPort, 1, [&] {
            return new_out.saw("/quillmarsh/beat") && new_out.saw("/quillmarsh/meta/1");
        });
    });
    step("what was on its way to 9000 has arrived", [&] {
        const std::size_t before = old_out.seen.size();
        old_out.read();
        // The first poll starts a 700 ms wait and each new line on 9000 restarts it. A line read
        // at 600 ms, for example, moves the end to 1300 ms.
        if (old_out.seen.size() != before || quiet_until == Clock::time_point{}) {
            quiet_until = Clock::now() + 700ms;
            return false;
        }
        if (Clock::now() < quiet_until) {
            return false;
        }
        old_seen_after_drain = old_out.seen.size();
        // Drained before counting, so that beats sent before the select to 8000 fall below the
        // mark and cannot pass for later ones.
        new_out.read();
        new_seen_before_old_select = new_out.seen.size();
        if (!qm::test::oscsend(kOldListenPort, {"/deck/select", "i", "3"})) {
            failure = "oscsend failed";
        }
        // From here the time bounds the next step, which keeps reading both dumps for 1.5 s before
        // it judges.
        quiet_until = Clock::now() + 1500ms;
        return true;
    });
    step("OSC to 8000 changes nothing and 9000 hears nothing more", [&] {
        old_out.read();
        new_out.read();
        if (Clock::now() < quiet_until) {
            return false;
        }
        // The count only grows, so a difference means at least one new line and `back()` has
        // something to return.
        if (old_out.seen.size() != old_seen_after_drain) {
            failure = "9000 still hears " + old_out.seen.back();
            return true;
        }
        bool beats = false;
        // Starts at the first line read after the mark: with 40 lines noted, index 40. Titles of
        // deck 3 among them would mean that port 8000 is still obeyed.
        for (std::size_t k = new_seen_before_old_select; k < new_out.seen.size(); ++k) {
            if (starts_with(new_out.seen[k], "/quillmarsh/meta/3")) {
                failure = "deck 3 was chosen over 8000: " + new_out.seen[k];
            }
            beats = beats || starts_with(new_out.seen[k], "/quillmarsh/beat");
        }
        // Silence on 9100 would also contain no deck 3 titles, so a beat is required to show that
        // the output was alive. An earlier failure text is kept, as it names the more direct
        // cause.
        if (!beats && failure.empty()) {
            failure = "9100 heard no beat after the select to 8000";
        }
        return true;
    });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    // Destroys the UI before the checks; `ui` dangles from here on, so the report below uses only
    // the dumps, the simulator's log and the rig's error text.
    rig.seams.ui.reset();
    const auto shown = [](const Dump& dump) {
        return fmt::format("{} lines, the last {}", dump.seen.size(),
                           dump.seen.empty() ? "-" : dump.seen.back());
    };
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out,
                                "9000: " + shown(old_out) + "; 9100: " + shown(new_out) + "\n" +
                                    qm::test::read_text(scratch.path() / "feed-sim.log") + rig.err.str()));
}

} // namespace
} // namespace qm::app
