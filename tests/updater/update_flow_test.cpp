// The whole update through the program, on an X server of the test's own (xvfb-run) in netns-run's
// namespace: quillmarsh-update-test, copied into an install folder, runs as an AppImage host; the update
// server on 127.0.0.1:18443 offers a newer version whose file is the release archive of the built
// quillmarsh, signed with the test key; xdotool presses the helper window's buttons. The host quits with its
// saves, the install file becomes the archive's program and the new version starts once the host has gone.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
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

std::string file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Standard output of a run that ended with 0, else empty.
std::string run_output(const std::vector<std::string>& argv, const fs::path&)
{
    const auto run = test::run_to_end(argv, 30s);
    return run && run->exit_code == 0 ? run->output : std::string();
}

struct Geometry
{
    int x = 0, y = 0, width = 0, height = 0;
};

// The window's place and size as xdotool reports them; none without the window.
std::optional<Geometry> geometry(const std::string& window, const fs::path& log)
{
    const auto text = run_output({"xdotool", "getwindowgeometry", "--shell", window}, log);
    Geometry g;
    int found = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const auto name = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (name == "X") {
            g.x = value, ++found;
        } else if (name == "Y") {
            g.y = value, ++found;
        } else if (name == "WIDTH") {
            g.width = value, ++found;
        } else if (name == "HEIGHT") {
            g.height = value, ++found;
        }
    }
    return found == 4 ? std::optional<Geometry>(g) : std::nullopt;
}

// The processes whose executable is `program`.
std::vector<pid_t> processes_of(const fs::path& program)
{
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code error;
        const auto exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe == program) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// The update server, the install folder with the host's copy and the host, up to the offer on page 2.
struct UpdateFlow : ::testing::Test
{
    test::TempDir dir{"qm-update-flow"};
    fs::path root = dir.path() / "root";
    fs::path served = dir.path() / "served";
    fs::path install = dir.path() / "install";
    fs::path target = install / "quillmarsh";
    fs::path logs = root / "QuillmarshViewerPro/logs";
    fs::path tool_log = dir.path() / "tools.log";
    std::optional<test::ChildProcess> server;
    std::optional<test::ChildProcess> host;
    std::string window;

    std::string output() { return test::program_output(root, logs); }

    // Serves the release archive of the built quillmarsh, signed with the test key, as version 4.1.0;
    // with `tampered`, one byte of the served file is flipped after signing.
    void serve_release(bool tampered)
    {
        fs::create_directories(root);
        fs::create_directories(served / "appcast");
        fs::create_directories(install);
        const auto packed = test::run_to_end({"cpack", "-G", "TGZ", "--config",
                                              (test::binary_dir() / "CPackConfig.cmake").string(), "-B",
                                              (dir.path() / "pack").string()},
                                             dir.path() / "cpack.log", 300s);
        ASSERT_TRUE(packed && packed->exit_code == 0) << (packed ? packed->output : "");
        fs::path archive;
        for (const auto& entry : fs::directory_iterator(dir.path() / "pack")) {
            if (entry.path().string().ends_with(".tar.gz")) {
                archive = entry.path();
            }
        }
        ASSERT_FALSE(archive.empty());
        const auto signed_run = test::run_to_end({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey",
                                                  (kPki / "signing.pem").string(), "-in", archive.string(),
                                                  "-out", (dir.path() / "sig").string()},
                                                 tool_log, 60s);
        ASSERT_TRUE(signed_run && signed_run->exit_code == 0) << (signed_run ? signed_run->output : "");
        std::string signature =
            run_output({"openssl", "base64", "-A", "-in", (dir.path() / "sig").string()}, tool_log);
        while (!signature.empty() && (signature.back() == '\n' || signature.back() == '\r')) {
            signature.pop_back();
        }
        ASSERT_FALSE(signature.empty());
        std::string bytes = file_bytes(archive);
        if (tampered) {
            bytes[bytes.size() / 2] ^= 0x01;
        }
        test::write_text(served / "release.tar.gz", bytes);
        test::write_text(
            served / "appcast/linux.xml",
            fmt::format("<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
                        "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                        "<title>Quillmarsh</title><item><title>Version 4.1.0</title><description>"
                        "Faster cue lists</description><enclosure "
                        "url=\"https://127.0.0.1:18443/files/release.tar.gz\" sparkle:version=\"4.1.0\" "
                        "length=\"{}\" type=\"application/octet-stream\" sparkle:edSignature=\"{}\"/>"
                        "</item></channel></rss>\n",
                        bytes.size(), signature));

        test::write_text(dir.path() / "script.json", "{}");
        test::ChildProcess::Options server_options;
        server_options.errors = dir.path() / "server.log";
        server = test::ChildProcess::start(
            {"/usr/bin/python3", (test::source_dir() / "tests/support/https_test_server.py").string(),
             "--cert", (kPki / "server.pem").string(), "--key", (kPki / "server.key").string(), "--root",
             served.string(), "--port", "18443", "--script", (dir.path() / "script.json").string(), "--log",
             (dir.path() / "requests.jsonl").string()},
            server_options);
        ASSERT_TRUE(server);
        ASSERT_EQ(server->read_line(10s), std::optional<std::string>("18443"));
    }

    // The host from its copy in the install folder, as an AppImage, until its helper offers the update.
    void start_host_to_the_offer()
    {
        fs::copy_file(test::binary_dir() / "tests/updater/quillmarsh-update-test", target);
        fs::permissions(target, fs::perms(0755));
        auto env = test::own_x_server_env();
        env.push_back("APPIMAGE=" + target.string());
        host = test::start_quillmarsh(target, root, env);
        ASSERT_TRUE(host);
        // Page 2, the offer, at 680 x 500.
        ASSERT_TRUE(test::eventually(
            [&] {
                window =
                    run_output({"xdotool", "search", "--name", "Quillmarsh Viewer Pro Update"}, tool_log);
                window = window.substr(0, window.find('\n'));
                const auto g = window.empty() ? std::nullopt : geometry(window, tool_log);
                return g && g->width == 680 && g->height == 500;
            },
            60s, 100ms))
            << output();
        // The host's windows come up after the helper's (its check starts with the services): the
        // helper's is raised above them before each press.
        ASSERT_TRUE(test::wait_for_log(logs, "Quillmarsh Viewer running", 30s)) << output();
    }

    // Presses the rightmost button: 30 px in from the window's bottom-right corner.
    void press_rightmost()
    {
        // The page is laid out at its new size by the frame after the resize.
        std::this_thread::sleep_for(500ms);
        const auto g = geometry(window, tool_log);
        ASSERT_TRUE(g);
        const auto clicked = test::run_to_end(
            {"xdotool", "windowraise", window, "mousemove", "--sync", std::to_string(g->x + g->width - 30),
             std::to_string(g->y + g->height - 30), "sleep", "0.2", "click", "1"},
            10s);
        ASSERT_TRUE(clicked && clicked->exit_code == 0);
    }

    bool window_is(int width, int height)
    {
        const auto g = geometry(window, tool_log);
        return g && g->width == width && g->height == height;
    }

    // What tesseract reads on the helper's window: raised, taken with xwd, doubled in size.
    std::string window_text()
    {
        const fs::path picture = dir.path() / "helper-window.pnm";
        const auto taken = test::run_to_end(
            {"sh", "-c",
             fmt::format(
                 "xdotool windowraise {0} && sleep 0.3 && xwd -silent -id {0} | xwdtopnm 2>/dev/null | "
                 "pamscale 2 > '{1}'",
                 window, picture.string())},
            20s);
        if (!taken || taken->exit_code != 0) {
            return {};
        }
        const auto read = test::run_to_end(
            {"env", "OMP_THREAD_LIMIT=1", "tesseract", picture.string(), "stdout", "--psm", "11"}, 60s);
        return read && read->exit_code == 0 ? read->output : std::string();
    }
};

TEST_F(UpdateFlow, AnAcceptedUpdateInstallsTheReleaseAndStartsItAfterTheHost)
{
    if (!test::on_own_x_server()) {
        GTEST_SKIP() << "needs an X server of its own (the xvfb run)";
    }
    ASSERT_NO_FATAL_FAILURE(serve_release(false));
    ASSERT_NO_FATAL_FAILURE(start_host_to_the_offer());
    ASSERT_NO_FATAL_FAILURE(press_rightmost()); // "Install Update"
    // Page 4, ready to install, at 540 x 170; the downloading page has that size too, and page 4 follows
    // the staged file.
    ASSERT_TRUE(test::eventually(
        [&] { return window_is(540, 170) && fs::exists(install / ".quillmarsh.orvelcast-new"); }, 120s,
        100ms))
        << output();
    ASSERT_NO_FATAL_FAILURE(press_rightmost()); // "Install and Relaunch"

    const auto status = host->wait_exit(30s);
    ASSERT_TRUE(status) << output();
    EXPECT_EQ(*status, 0) << output();
    const auto log = test::log_text(logs);
    EXPECT_NE(log.find("Quit requested; shutting down"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(root / "QuillmarshViewerPro/settings.json"));
    EXPECT_TRUE(fs::exists(root / "orvelcast/Quillmarsh_Viewer_Pro/last_check"));
    EXPECT_TRUE(file_bytes(target) == file_bytes(test::quillmarsh_program()));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777U, 0755U);
    EXPECT_FALSE(fs::exists(install / ".quillmarsh.orvelcast-new"));

    // The new version starts once the host has gone, without the helper's variables, and is ended by its
    // id.
    std::vector<pid_t> started;
    EXPECT_TRUE(test::eventually([&] { return !(started = processes_of(target)).empty(); }, 30s, 50ms))
        << output();
    for (const pid_t pid : started) {
        EXPECT_EQ(file_bytes(fmt::format("/proc/{}/environ", pid)).find("ORVELCAST_"), std::string::npos);
    }
    EXPECT_TRUE(test::eventually(
        [&] { return test::count_of(test::log_text(logs), "Quillmarsh Viewer running") == 2; }, 30s, 50ms))
        << test::log_text(logs);
    for (const pid_t pid : started) {
        ::kill(pid, SIGTERM);
    }
    EXPECT_TRUE(test::eventually([&] { return processes_of(target).empty(); }, 15s, 50ms));
}

// One byte of the archive flipped: the error page says the signature doesn't match, the host goes on and
// the install file stays; the error page's button ends the helper.
TEST_F(UpdateFlow, ATamperedDownloadChangesNothingAndTheShowGoesOn)
{
    if (!test::on_own_x_server()) {
        GTEST_SKIP() << "needs an X server of its own (the xvfb run)";
    }
    ASSERT_NO_FATAL_FAILURE(serve_release(true));
    ASSERT_NO_FATAL_FAILURE(start_host_to_the_offer());
    const std::string before = file_bytes(target);
    ASSERT_NO_FATAL_FAILURE(press_rightmost()); // "Install Update"
    // Page 5, the error, at 540 x 210.
    ASSERT_TRUE(test::eventually([&] { return window_is(540, 210); }, 120s, 100ms)) << output();
    EXPECT_NE(test::read_text(root / "stderr.txt").find("orvelcast: the update's signature doesn't match"),
              std::string::npos)
        << output();
    // The page says so on screen.
    const std::string shown = window_text();
    EXPECT_NE(shown.find("tampered"), std::string::npos) << shown;
    EXPECT_TRUE(file_bytes(target) == before);
    EXPECT_FALSE(fs::exists(install / ".quillmarsh.orvelcast-new"));
    EXPECT_FALSE(host->wait_exit(100ms)) << output(); // the host still runs

    ASSERT_NO_FATAL_FAILURE(press_rightmost());
    EXPECT_TRUE(test::eventually([&] { return processes_of(target).size() == 1; }, 15s, 50ms));
    EXPECT_FALSE(host->wait_exit(100ms)) << output();
    EXPECT_EQ(test::log_text(logs).find("shutting down"), std::string::npos);
    host->signal(SIGTERM);
    const auto status = host->wait_exit(10s);
    ASSERT_TRUE(status) << output();
    EXPECT_EQ(*status, 0);
}

// SIGTERM to the host while the helper offers the update: the host shuts down with its saves and kills
// its helper; both are gone within 10 s.
TEST_F(UpdateFlow, SigtermWhileTheOfferIsShownEndsHostAndHelper)
{
    if (!test::on_own_x_server()) {
        GTEST_SKIP() << "needs an X server of its own (the xvfb run)";
    }
    ASSERT_NO_FATAL_FAILURE(serve_release(false));
    ASSERT_NO_FATAL_FAILURE(start_host_to_the_offer());
    ASSERT_EQ(processes_of(target).size(), 2U);
    const auto before = std::chrono::steady_clock::now();
    host->signal(SIGTERM);
    const auto status = host->wait_exit(10s);
    ASSERT_TRUE(status) << output();
    EXPECT_EQ(*status, 0) << output();
    EXPECT_TRUE(processes_of(target).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_TRUE(fs::exists(root / "QuillmarshViewerPro/settings.json"));
}

} // namespace
} // namespace qm
