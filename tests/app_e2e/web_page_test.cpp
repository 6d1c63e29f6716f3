// The whole program fed by tools/feed-sim (no transfers) with its web server on 8443 and the web viewer's
// page open in headless chromium (tests/web/browser/browser_agent.py, trusting only the certificate made
// at start-up). The page connects, its master timecode follows the feed; the page's chat comes back to it
// through the program (no key on either side), another instance's chat reaches it; a chat key typed on
// the Main page and "Deck Grid" picked on the Web page, applied: the server's restart shows
// "● Disconnected", then "● Connected" within 3 s, and four cards in two columns with the feed's titles
// and running times; three chats under the program's new key turn the page's gear red, the same key saved
// on the page restores it and the chat works both ways again.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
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
#include "app_e2e/web_program_folder.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/https_fetch.hpp"
#include "support/liblo_tools.hpp"
#include "support/quillmarsh_process.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;
using nlohmann::json;
using qm::test::click;
using qm::test::find_item;

// Sets the number of simulated decks and of tracks. The grid checks further down use a literal 4
// and must change along with it.
constexpr int kDecks = 4;
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kWebPort = 8443;
constexpr std::uint16_t kOscPort = 8000;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
// Shorter than the 150 seconds given to both the simulator and the browser agent, so neither runs
// out while steps are still being polled.
constexpr int kLimitMs = 120000;
// Used on both sides: typed into the program's settings, given to the desk's later chats, and
// finally typed into the page's own settings.
constexpr const char* kProgramKey = "stage key";

// The browser's side of the test: commands appended to one file, answers read from another, each a JSON
// line with the command's id. Nothing here waits: a step asks once and looks for the answer on later polls.
class Agent
{
  public:
    Agent(fs::path commands, fs::path answers) : commands_(std::move(commands)), answers_(std::move(answers))
    {
    }

    // Sends `command` (its id added) and returns the id.
    int send(json command)
    {
        // Ids start at 1, which leaves 0 free to mean "nothing asked yet" in the step bodies and
        // "no id" in answer().
        command["id"] = ++last_;
        // Opened in append mode and closed on return, so each command is written out as a whole
        // line before the caller starts looking for its answer.
        std::ofstream out(commands_, std::ios::app);
        out << command.dump() << "\n";
        return last_;
    }

    // The answer to command `id` once it came.
    std::optional<json> answer(int id)
    {
        // The whole answers file is read again on each call. A last line that is only half written
        // does not parse, is passed over here and is found complete on a later poll.
        std::istringstream in(qm::test::read_text(answers_));
        for (std::string line; std::getline(in, line);) {
            auto parsed = json::parse(line, nullptr, false);
            if (!parsed.is_discarded() && parsed.value("id", 0) == id) {
                return parsed;
            }
        }
        return std::nullopt;
    }

    // A step body that asks `script` (a function body) until its value passes `done`; an error answer
    // fails the run.
    std::function<bool()> until(std::string script, std::function<bool(const json&)> done,
                                std::string& failure, std::string& seen)
    {
        // The lambda keeps its own `pending` id between polls. The first poll sends and returns
        // false, later ones look for that id. It holds `this`, `failure` and `seen` by reference,
        // so the agent and both strings must outlive the steps.
        return [this, script = std::move(script), done = std::move(done), &failure, &seen,
                pending = 0]() mutable {
            if (pending == 0) {
                pending = send({{"js", script}});
                return false;
            }
            const auto reply = answer(pending);
            if (!reply) {
                return false;
            }
            // Cleared before the value is judged: if `done` refuses it, the next poll asks the
            // script afresh instead of reading the same old answer again.
            pending = 0;
            if (reply->contains("error")) {
                failure = "the browser answered " + reply->dump();
                return true;
            }
            // Stored before `done` runs, so a run that ends here still reports the last value the
            // page gave.
            seen = (*reply)["value"].dump();
            return done((*reply)["value"]);
        };
    }

    // A step body that sends one command and waits for its answer.
    std::function<bool()> command(json what, std::string& failure)
    {
        // Unlike until(), `pending` is never cleared, so the command goes out exactly once however
        // often the step is polled. That matters for clicks, keys and chats, which would otherwise
        // be repeated.
        return [this, what = std::move(what), &failure, pending = 0]() mutable {
            if (pending == 0) {
                pending = send(what);
                return false;
            }
            const auto reply = answer(pending);
            if (reply && reply->contains("error")) {
                failure = "the browser answered " + reply->dump();
            }
            // An error answer ends the step too; by then `failure` already holds its text.
            return reply.has_value();
        };
    }

  private:
    fs::path commands_;
    fs::path answers_;
    int last_ = 0;
};

constexpr const char* kStatus = "return document.getElementById('status').textContent";
// An empty chat list gives '' instead of an exception in the page, which could come back as an
// error answer and fail the run; with '' the step just polls on.
constexpr const char* kLastRow =
    "const r = document.querySelector('#chat-messages').lastElementChild; return r ? r.textContent : ''";

TEST(WebPage, FollowsTheFeedChatsWithTheProgramAndShowsTheGridAfterApply)
{
    qm::test::TempDir scratch("qm-app-e2e-web-page");
    if (!qm::test::python_has_msgpack(scratch.path()) || !qm::test::curl_runs()) {
        GTEST_SKIP() << "python3-msgpack or curl missing";
    }
    // Python exits with a non-zero code if any one of the three imports fails, so a single run
    // checks them all before anything else is started.
    const auto probe =
        qm::test::run_to_end({qm::test::kPython, "-c", "import selenium, websockets, cryptography"},
                             scratch.path() / "probe.log", std::chrono::seconds(20));
    if (!probe || probe->exit_code != 0 || !fs::exists("/usr/bin/chromium") ||
        !fs::exists("/usr/bin/chromedriver")) {
        GTEST_SKIP() << "chromium, chromium-driver or python3-selenium missing";
    }
    std::vector<qm::test::SimTrack> tracks;
    // A fatal assertion inside a helper only leaves the helper; the macro makes it end this test
    // as well. `tracks` is filled here and compared by position with the cards, tracks[0] against
    // the first one.
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));

    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path logs = folder / "logs";
    // The same path serves curl and the browser as the certificate to trust. Both use it only
    // inside steps, when the program is already running.
    const fs::path certificate = folder / "webserver-cert.pem";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_web_program_folder(folder, {.listen_ip = kListenIp,
                                                                        .feed_port = kFeedPort,
                                                                        .sim_source = kSimSource,
                                                                        .decks = kDecks,
                                                                        .web_port = kWebPort,
                                                                        .viewer_mode = 0,
                                                                        .osc_port = kOscPort}));

    // Qt takes this choice only before the first Quick window sets up its scene graph, so it has
    // to come ahead of the program's start.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto simulator = qm::test::start_steady_feed_sim(kListenIp, kFeedPort, kDecks, 150,
                                                     scratch.path() / "feed-sim.log", {"--transfers", "off"});
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    test::ProgramSteps steps;
    // An alias of the member inside `steps`, so the text a step body writes here is what
    // steps_ran() gets along with `steps`.
    std::string& failure = steps.failure;
    bool timed_out = false;
    std::string seen;
    // These two paths must be the same as the --commands and --answers arguments given to the
    // browser agent below.
    Agent agent(scratch.path() / "commands.jsonl", scratch.path() / "answers.jsonl");
    // Declared outside the step that starts it, so the process lives on through the later steps
    // and can be stopped after the run.
    std::optional<qm::test::ChildProcess> browser;
    std::string first_timecode;
    double applied_at = 0.0; // the page's clock (performance.now) at the Apply
    json status_after_apply;
    json cards;
    // Kept in the test output directory, not in the scratch folder, so the picture is not tied to
    // the scratch folder's lifetime.
    const fs::path shots = qm::test::test_output_dir() / "web-page";
    fs::create_directories(shots);

    const auto step = [&](std::string name, std::function<bool()> body) {
        steps.add(std::move(name), std::move(body));
    };
    const auto settings_item = [&](const char* name) { return test::settings_item(*ui, name); };
    const auto server_answers = [&] {
        const auto reply = qm::test::https_fetch(fmt::format("https://127.0.0.1:{}/ws", kWebPort),
                                                 certificate, "GET", std::chrono::seconds(5));
        // curl's exit code 7 means it could not connect. Any other exit code counts as an answer,
        // even an HTTP or TLS error, because the step only asks whether the port is open.
        return reply && reply->curl_exit != 7;
    };

    step("the main window is up", [&] { return test::main_window_up(*ui); });
    step("the web server answers on 8443", server_answers);
    // Comes after the server has answered, so the page's first load does not meet a closed port.
    // The step returns true even when the start failed, with the reason in `failure`, as waiting
    // longer would not help.
    step("the page opens in chromium", [&] {
        browser = qm::test::ChildProcess::start(
            {qm::test::kPython, (qm::test::source_dir() / "tests/web/browser/browser_agent.py").string(),
             "--url", fmt::format("https://127.0.0.1:{}/", kWebPort), "--cert", certificate.string(),
             "--commands", (scratch.path() / "commands.jsonl").string(), "--answers",
             (scratch.path() / "answers.jsonl").string(), "--seconds", "150"},
            scratch.path() / "agent.log");
        if (!browser) {
            failure = "cannot start the browser agent";
        }
        return true;
    });
    // Browsers offer crypto.subtle only in a secure context. The answer will not change with time,
    // so it is judged once and a wrong one is recorded as a failure instead of being polled.
    step("the page is a secure context with the crypto interface",
         agent.until(
             "return [window.isSecureContext, !!(window.crypto && crypto.subtle)]",
             [&](const json& v) {
                 if (v != json::array({true, true})) {
                     failure = "not a secure context with crypto.subtle: " + v.dump();
                 }
                 return true;
             },
             failure, seen));
    // getComputedStyle gives the colour in rgb() form, whatever notation the style sheet uses, so
    // the comparison is with that text.
    step("the page shows \"● Connected\" in the accent colour",
         agent.until(
             "return [document.getElementById('status').textContent,"
             " getComputedStyle(document.getElementById('status')).color]",
             [](const json& v) {
                 return v == json::array({"● Connected", "rgb(245, 166, 35)"});
             },
             failure, seen));
    step("deck 1 chosen as the live deck over OSC", [&] {
        if (!qm::test::oscsend(kOscPort, {"/deck/select", "i", "1"})) {
            failure = "oscsend failed";
        }
        return true;
    });
    // Each poll overwrites first_timecode, so at the end it holds the first value that is not all
    // zeros, for example 00:01:10:05. The next step needs exactly this value.
    step("the master timecode shows the feed", agent.until(
                                                   "return document.getElementById('timecode').textContent",
                                                   [&](const json& v) {
                                                       first_timecode = v.get<std::string>();
                                                       return first_timecode != "00:00:00:00";
                                                   },
                                                   failure, seen));
    // Any later reading that differs from first_timecode passes. This tells a running clock from
    // one that was set once and then stood still.
    step("the master timecode runs on",
         agent.until(
             "return document.getElementById('timecode').textContent",
             [&](const json& v) { return v.get<std::string>() != first_timecode; }, failure, seen));
    // No key on either side: the page's message comes back through the program (the page adds nothing of
    // its own when it sends).
    step("a message typed on the page",
         agent.command({{"js", "document.getElementById('chat-hint').click()"}}, failure));
    // The newline at the end of the text is the Enter key that sends the message.
    step("sent with Enter",
         agent.command({{"keys", json::array({"chat-message-input", "from the page\n"})}}, failure));
    // The last row is compared whole, sender included, so this passes only while the returned
    // message is the newest one in the list.
    step("the program sent it back",
         agent.until(
             kLastRow, [](const json& v) { return v == "anonymous: from the page"; }, failure, seen));
    step("another instance chats",
         agent.command({{"chat", json::array({"", "desk", "from the desk"})}}, failure));
    step("the page shows it",
         agent.until(
             kLastRow, [](const json& v) { return v == "desk: from the desk"; }, failure, seen));
    // performance.now() counts from the page's load, so this value can be compared with later ones
    // only while the page is not reloaded. It is read before the settings are touched, and earlier
    // status changes are dropped by it.
    step("the page's clock at the Apply", agent.until(
                                              "return performance.now()",
                                              [&](const json& v) {
                                                  applied_at = v.get<double>();
                                                  return true;
                                              },
                                              failure, seen));
    // The program's chat key and "Deck Grid" in one Apply.
    test::add_open_settings(steps, *ui, "the Main tab chosen", "tab_0");
    // The field can exist before it has been laid out. While its width is still zero the step
    // returns false and is tried again, so nothing is typed too early.
    step("a chat key typed on the Main page", [&] {
        QQuickItem* field = settings_item("key_field");
        if (field == nullptr || field->width() <= 0) {
            return false;
        }
        qm::test::type_over(field, kProgramKey);
        return true;
    });
    step("the Web tab chosen", [&] {
        QQuickItem* tab = settings_item("tab_7");
        if (tab == nullptr) {
            return false;
        }
        click(tab);
        return true;
    });
    // Both items are looked up before either is clicked, so a poll that finds only one of them
    // changes nothing. The tile is clicked first, because Apply has to take the new choice along
    // with the typed key.
    step("\"Deck Grid\" pressed and Apply clicked", [&] {
        QQuickItem* row = settings_item("webviewer_mode_row");
        QQuickItem* grid =
            test::choice_tile(row != nullptr ? find_item(row, QStringLiteral("row_choice")) : nullptr,
                              QStringLiteral("Deck Grid"));
        QQuickItem* apply = settings_item("apply_button");
        if (grid == nullptr || apply == nullptr || grid->width() <= 0) {
            return false;
        }
        click(grid);
        click(apply);
        return true;
    });
    // Each visible card becomes [deck, title, timecode, left, top]. While the page is not yet laid
    // out as a grid the script returns an empty list, whose size is not 4, so the step keeps
    // polling through the server's restart.
    step("four cards with the feed's titles and running times",
         agent.until(
             "const cards = [...document.querySelectorAll('.deck-card')].filter(c => !c.hidden);"
             "return getComputedStyle(document.getElementById('deck-grid')).display === 'grid' ? "
             "cards.map(c => { const r = c.getBoundingClientRect(); return [c.dataset.deck,"
             " c.querySelector('.deck-title').textContent, c.querySelector('.deck-timecode').textContent,"
             " Math.round(r.left), Math.round(r.top)]; }) : []",
             [&](const json& v) {
                 // Copied before the checks, so `cards` ends up with the very answer that passed,
                 // and its positions are compared after the run.
                 cards = v;
                 if (v.size() != 4) {
                     return false;
                 }
                 for (std::size_t i = 0; i < 4; ++i) {
                     // One card with another title, or with a clock still at zero, is enough to
                     // ask again; all four must be right in the same answer.
                     if (v[i][1] != tracks[i].title || v[i][2] == "00:00:00:00") {
                         return false;
                     }
                 }
                 return true;
             },
             failure, seen));
    // The page's list of [time, text] pairs, read only once the grid is up. It is stored as it is
    // and searched after the run.
    step("the status line's changes since the Apply", agent.until(
                                                          "return window.__qmStatus",
                                                          [&](const json& v) {
                                                              status_after_apply = v;
                                                              return true;
                                                          },
                                                          failure, seen));
    step("a screenshot of the grid",
         agent.command({{"shot", (shots / "program-grid-1280x720.png").string()}}, failure));
    // The program's key is not the page's (which has none): the program's chats no longer open there.
    for (int i = 0; i < 3; ++i) {
        // The array holds key, sender and text. The step names count from 1 and the texts from 0,
        // so "chat 1" sends "unread 0". Each chat waits for the agent's answer before the next is
        // sent.
        step(fmt::format("chat {} under the program's key", i + 1),
             agent.command({{"chat", json::array({kProgramKey, "desk", fmt::format("unread {}", i)})}},
                           failure));
    }
    // Title and colour are read in one script, so both must have changed at the same moment for
    // the step to pass.
    step(
        "the gear turns red",
        agent.until(
            "const g = document.getElementById('chat-settings'); return [g.title, getComputedStyle(g).color]",
            [](const json& v) {
                return v == json::array({"Wrong encryption key — click to update", "rgb(239, 68, 68)"});
            },
            failure, seen));
    step("the gear opens the settings",
         agent.command({{"js", "document.getElementById('chat-settings').click()"}}, failure));
    // The settings have to be open before the key is typed, and the key typed before the click on
    // save; each command waits for its answer, which keeps this order.
    step("the program's key typed",
         agent.command({{"keys", json::array({"settings-key", kProgramKey})}}, failure));
    step("and saved", agent.command({{"js", "document.getElementById('settings-save').click()"}}, failure));
    // Waits until the warning is gone before the next message is sent, so that message does not go
    // out while the page still reports a wrong key.
    step("the gear is \"Settings\" again", agent.until(
                                               "return document.getElementById('chat-settings').title",
                                               [](const json& v) { return v == "Settings"; }, failure, seen));
    // The text differs from the first message sent from the page, so an old row cannot pass for
    // the new one in the next step.
    step("the same key both ways: the page's message",
         agent.command({{"keys", json::array({"chat-message-input", "under one key\n"})}}, failure));
    step("came back through the program",
         agent.until(
             kLastRow, [](const json& v) { return v == "anonymous: under one key"; }, failure, seen));
    step("the desk's message",
         agent.command({{"chat", json::array({kProgramKey, "desk", "keyed"})}}, failure));
    step("shows", agent.until(
                      kLastRow, [](const json& v) { return v == "desk: keyed"; }, failure, seen));
    // The agent is asked to quit while the program is still up, as the last step of a complete
    // run.
    step("the browser ends", agent.command({{"quit", true}}, failure));

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    // `ui` points to nothing usable from here on. What the checks below need was copied into
    // strings and json values by the steps.
    rig.seams.ui.reset();
    // Covers a run that broke off before the quit step, and one in which the browser was never
    // started, where the optional is empty.
    if (browser) {
        browser->stop();
    }
    // An EXPECT, so the layout checks still follow after a failed run. The message gathers the
    // last answer, the agent's log, the program's logs and its error text.
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out,
                                "(last answer " + seen + ")\n" +
                                    qm::test::read_text(scratch.path() / "agent.log") +
                                    qm::test::log_text(logs) + rig.err.str()));

    // Two columns: decks 1 and 2 side by side, 3 under 1.
    ASSERT_EQ(cards.size(), 4U) << cards.dump();
    // Index 3 is the left edge and index 4 the top. Lefts of 10, 650, 10 and tops of 80, 80, 400
    // for the first three cards would pass all four checks.
    EXPECT_EQ(cards[0][3], cards[2][3]) << cards.dump();
    EXPECT_LT(cards[0][3].get<int>(), cards[1][3].get<int>()) << cards.dump();
    EXPECT_EQ(cards[0][4], cards[1][4]) << cards.dump();
    EXPECT_LT(cards[0][4].get<int>(), cards[2][4].get<int>()) << cards.dump();

    // The restart of Apply: "● Disconnected" once the server stopped, "● Connected" again within 3 s.
    std::optional<double> disconnected;
    std::optional<double> reconnected;
    for (const auto& change : status_after_apply) {
        const double at = change[0].get<double>();
        // Status changes from before the Apply, such as the first "● Connected" when the page
        // opened, are not part of the restart.
        if (at < applied_at) {
            continue;
        }
        // Takes the first disconnect and the first connect after it; later changes are ignored.
        // With applied_at 5000 and changes at 1200 connected, 6000 disconnected and 6900
        // connected, the first is skipped and the gap is 900 ms.
        if (!disconnected && change[1] == "● Disconnected") {
            disconnected = at;
        } else if (disconnected && !reconnected && change[1] == "● Connected") {
            reconnected = at;
        }
    }
    // Both optionals must hold a value before they are dereferenced below, so these two checks end
    // the test when one is empty.
    ASSERT_TRUE(disconnected) << status_after_apply.dump();
    ASSERT_TRUE(reconnected) << status_after_apply.dump();
    // The three seconds count from the moment the page showed the loss, not from the click on
    // Apply.
    EXPECT_LE(*reconnected - *disconnected, 3000.0) << status_after_apply.dump();
}

} // namespace
} // namespace qm::app
