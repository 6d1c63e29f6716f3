// The quillmarsh executable with track logging on, fed by the feed simulator in a private network
// namespace: after SIGTERM track_log.jsonl holds one line per track change, and an export over the run
// lists every one.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <date/tz.h>
#include <fmt/format.h>

#include "feed_e2e/feed_sim_support.hpp"
#include "project/track_logger.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/quillmarsh_process.hpp"
#include "support/scripted_file_dialogs.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;
using namespace std::chrono_literals;

constexpr std::uint16_t kFeedPort = 3650;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 4;

using qm::test::count_of;

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lf = text.find('\n', at);
        lines.push_back(text.substr(at, lf - at));
        at = lf == std::string::npos ? text.size() : lf + 1;
    }
    return lines;
}

// The UTC calendar date-time of `ms`.
project::LocalDateTime utc_datetime(std::uint64_t ms)
{
    const date::sys_seconds at{std::chrono::seconds{static_cast<std::int64_t>(ms / 1000)}};
    const auto day = date::floor<date::days>(at);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss<std::chrono::seconds> time{at - day};
    return {int(ymd.year()),           int(unsigned(ymd.month())),  int(unsigned(ymd.day())),
            int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count())};
}

TEST(QuillmarshTrackLog, EveryTrackChangeOfTheRunIsLoggedAndExported)
{
    qm::test::TempDir scratch("qm-app-track-log");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));

    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(
        folder, kListenIp, kFeedPort,
        std::vector<std::uint32_t>(kDecks, make_address_v4(kSimSource).to_uint())));
    auto settings = deserialize_settings(qm::test::read_text(folder / "settings.json"));
    ASSERT_TRUE(settings);
    settings->track_logging_enabled = true;
    ASSERT_TRUE(save_settings(*settings, folder / "settings.json"));

    const auto before = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count());
    auto program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), scratch.path());
    ASSERT_TRUE(program);
    const fs::path logs = folder / "logs";
    ASSERT_TRUE(qm::test::wait_for_log(logs, "Quillmarsh Viewer running", 30s))
        << qm::test::program_output(scratch.path(), logs);
    ASSERT_TRUE(qm::test::wait_for_log(logs, "Started BRV Listener on 127.0.0.1:3650", 10s))
        << qm::test::log_text(logs);

    auto simulator = qm::test::ChildProcess::start(
        {qm::test::kPython, qm::test::kFeedSim, "--host", kListenIp, "--port", std::to_string(kFeedPort),
         "--decks", std::to_string(kDecks), "--mode", "steady", "--duration", "10"},
        scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;
    for (int k = 0; k < kDecks; ++k) {
        const std::string line =
            fmt::format("Deck {} loaded \"{}\"", k + 1, tracks[static_cast<std::size_t>(k)].title);
        ASSERT_TRUE(qm::test::wait_for_log(logs, line, 15s))
            << line << "\n"
            << qm::test::log_text(logs) << qm::test::read_text(scratch.path() / "feed-sim.log");
    }

    program->signal(SIGTERM);
    ASSERT_EQ(program->wait_exit(30s), 0) << qm::test::program_output(scratch.path(), logs);
    const auto after = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::system_clock::now().time_since_epoch())
                                                      .count());

    // One line per track change the program logged, each naming its deck's track.
    const std::string log = qm::test::log_text(logs);
    const auto lines = lines_of(qm::test::read_text(folder / "track_log.jsonl"));
    EXPECT_EQ(lines.size(), count_of(log, " loaded \"")) << log;
    std::map<std::string, std::string> titles; // event -> title
    for (const auto& line : lines) {
        const auto event = project::parse_track_event(line);
        ASSERT_TRUE(event) << line << ": " << event.error();
        EXPECT_GE(event->timestamp, before);
        EXPECT_LE(event->timestamp, after);
        titles[event->event] = event->title;
    }
    for (int k = 0; k < kDecks; ++k) {
        EXPECT_EQ(titles[fmt::format("track_changed_deck_{}", k + 1)],
                  tracks[static_cast<std::size_t>(k)].title);
    }

    // The export over the run, in UTC, lists them all in file order.
    auto dialogs = std::make_shared<qm::test::ScriptedFileDialogs>();
    const fs::path csv_file = scratch.path() / "tracklist.csv";
    dialogs->answers.push_back(csv_file);
    auto context = std::make_shared<project::TrackHistoryExport>();
    context->log_file = folder / "track_log.jsonl";
    context->dialogs = dialogs;
    context->zone = date::locate_zone("UTC");
    project::export_track_history_csv(context, utc_datetime(before - 60'000), utc_datetime(after + 60'000));
    const auto csv = lines_of(qm::test::read_text(csv_file));
    ASSERT_EQ(csv.size(), lines.size() + 1);
    EXPECT_EQ(csv[0] + "\n", project::kTrackHistoryHeader);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto event = project::parse_track_event(lines[i]);
        EXPECT_EQ(csv[i + 1].rfind(event->title + ",", 0), 0u) << csv[i + 1];
    }
}

} // namespace
} // namespace qm::app
