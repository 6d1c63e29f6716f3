// quillmarsh-update-test as an AppImage host beside the update server on 127.0.0.1:18443 (in netns-run's
// namespace): a last check an hour old asks nothing of the server, a missing one has the background
// helper fetch the appcast; SIGTERM ends the host with its helper and status 0.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/quillmarsh_process.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kPki = test::binary_dir() / "tests/updater/pki";

struct UpdateProgram : ::testing::Test
{
    test::TempDir dir{"qm-update-program"};
    fs::path root = dir.path() / "root";
    fs::path served = dir.path() / "served";
    fs::path requests = dir.path() / "requests.jsonl";
    fs::path logs = root / "QuillmarshViewerPro/logs";
    std::optional<test::ChildProcess> server;

    void SetUp() override
    {
        fs::create_directories(root);
        fs::create_directories(served);
        test::write_text(dir.path() / "script.json", "{}");
        test::ChildProcess::Options options;
        options.errors = dir.path() / "server.log";
        server = test::ChildProcess::start(
            {"/usr/bin/python3", (test::source_dir() / "tests/support/https_test_server.py").string(),
             "--cert", (kPki / "server.pem").string(), "--key", (kPki / "server.key").string(), "--root",
             served.string(), "--port", "18443", "--script", (dir.path() / "script.json").string(), "--log",
             requests.string()},
            options);
        ASSERT_TRUE(server);
        const auto port = server->read_line(10s);
        ASSERT_TRUE(port && *port == "18443") << test::read_text(dir.path() / "server.log");
    }
    void TearDown() override
    {
        if (server) {
            server->stop(2s);
        }
    }
    void write_last_check(std::chrono::seconds age)
    {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
        const auto folder = root / "orvelcast/Quillmarsh_Viewer_Pro";
        fs::create_directories(folder);
        test::write_text(folder / "last_check", std::to_string((now - age).count()));
    }
    std::string requested() { return fs::exists(requests) ? test::read_text(requests) : std::string(); }

    // Starts the host, waits for its event loop, runs `check` and ends it with SIGTERM.
    template <typename Check> void run_host(Check check)
    {
        auto host = test::start_quillmarsh(test::binary_dir() / "tests/updater/quillmarsh-update-test", root,
                                           {"APPIMAGE=" + (dir.path() / "install/quillmarsh").string()});
        ASSERT_TRUE(host);
        ASSERT_TRUE(test::wait_for_log(logs, "Quillmarsh Viewer running", 30s))
            << test::program_output(root, logs);
        EXPECT_NE(test::log_text(logs).find("Updates on: Orvelcast, version 4.0.10"), std::string::npos);
        check();
        host->signal(SIGTERM);
        const auto status = host->wait_exit(10s);
        ASSERT_TRUE(status) << test::program_output(root, logs);
        EXPECT_EQ(*status, 0) << test::program_output(root, logs);
        EXPECT_NE(test::log_text(logs).find("Received signal 15; shutting down"), std::string::npos);
    }
};

TEST_F(UpdateProgram, ALastCheckAnHourOldAsksNothing)
{
    write_last_check(3600s);
    run_host([&] {
        // The helper would have fetched within this time in the other test.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(requested(), "");
    });
}

TEST_F(UpdateProgram, WithoutALastCheckTheBackgroundHelperFetchesTheAppcast)
{
    run_host([&] {
        EXPECT_TRUE(test::eventually(
            [&] { return requested().find("/appcast/linux.xml") != std::string::npos; }, 20s, 20ms))
            << test::program_output(root, logs) << test::read_text(dir.path() / "server.log");
        EXPECT_NE(requested().find("/4.0.10 Orvelcast/0.1.2"), std::string::npos) << requested();
    });
}

} // namespace
} // namespace qm
