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

TEST(UpdateFlow, AnAcceptedUpdateInstallsTheReleaseAndStartsItAfterTheHost)
{
    if (!test::on_own_x_server()) {
        GTEST_SKIP() << "needs an X server of its own (the xvfb run)";
    }
    const test::TempDir dir("qm-update-flow");
    const fs::path root = dir.path() / "root";
    const fs::path served = dir.path() / "served";
    const fs::path install = dir.path() / "install";
    const fs::path target = install / "quillmarsh";
    const fs::path logs = root / "QuillmarshViewerPro/logs";
    fs::create_directories(root);
    fs::create_directories(served / "appcast");
    fs::create_directories(install);
    const fs::path tool_log = dir.path() / "tools.log";

    // The release archive as cpack makes it, signed with the test key.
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
    fs::copy_file(archive, served / "release.tar.gz");
    const auto signed_run = test::run_to_end({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey",
                                               (kPki / "signing.pem").string(), "-in", archive.string(), "-out",
                                               (dir.path() / "sig").string()},
                                              tool_log, 60s);
    ASSERT_TRUE(signed_run && signed_run->exit_code == 0) << (signed_run ? signed_run->output : "");
    std::string signature =
        run_output({"openssl", "base64", "-A", "-in", (dir.path() / "sig").string()}, tool_log);
    ASSERT_FALSE(signature.empty());
    while (!signature.empty() && (signature.back() == '\n' || signature.back() == '\r')) {
        signature.pop_back();
    }
    test::write_text(served / "appcast/linux.xml",
                     fmt::format("<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
                                 "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                                 "<title>Quillmarsh</title><item><title>Version 4.1.0</title><description>"
                                 "Faster cue lists</description><enclosure "
                                 "url=\"https://127.0.0.1:18443/files/release.tar.gz\" sparkle:version=\"4.1.0\" "
                                 "length=\"{}\" type=\"application/octet-stream\" sparkle:edSignature=\"{}\"/>"
                                 "</item></channel></rss>\n",
                                 fs::file_size(archive), signature));

    test::write_text(dir.path() / "script.json", "{}");
    test::ChildProcess::Options server_options;
    server_options.errors = dir.path() / "server.log";
    auto server = test::ChildProcess::start(
        {"/usr/bin/python3", (test::source_dir() / "tests/support/https_test_server.py").string(), "--cert",
         (kPki / "server.pem").string(), "--key", (kPki / "server.key").string(), "--root", served.string(),
         "--port", "18443", "--script", (dir.path() / "script.json").string(), "--log",
         (dir.path() / "requests.jsonl").string()},
        server_options);
    ASSERT_TRUE(server);
    ASSERT_EQ(server->read_line(10s), std::optional<std::string>("18443"));

    fs::copy_file(test::binary_dir() / "tests/updater/quillmarsh-update-test", target);
    fs::permissions(target, fs::perms(0755));
    auto env = test::own_x_server_env();
    env.push_back("APPIMAGE=" + target.string());
    auto host = test::start_quillmarsh(target, root, env);
    ASSERT_TRUE(host);
    const auto output = [&] { return test::program_output(root, logs); };

    // Page 2, the offer, at 680 x 500: its rightmost button is "Install Update".
    std::string window;
    ASSERT_TRUE(test::eventually(
        [&] {
            window = run_output({"xdotool", "search", "--name", "Quillmarsh Viewer Pro Update"}, tool_log);
            window = window.substr(0, window.find('\n'));
            const auto g = window.empty() ? std::nullopt : geometry(window, tool_log);
            return g && g->width == 680 && g->height == 500;
        },
        60s, 100ms))
        << output();
    // The host's windows come up after the helper's (its check starts with the services): the helper's is
    // raised above them before each press.
    ASSERT_TRUE(test::wait_for_log(logs, "Quillmarsh Viewer running", 30s)) << output();
    const auto press_rightmost = [&] {
        // The page is laid out at its new size by the frame after the resize.
        std::this_thread::sleep_for(500ms);
        const auto g = geometry(window, tool_log);
        ASSERT_TRUE(g);
        const auto clicked = test::run_to_end({"xdotool", "windowraise", window, "mousemove", "--sync",
                                               std::to_string(g->x + g->width - 30),
                                               std::to_string(g->y + g->height - 30), "sleep", "0.2", "click",
                                               "1"},
                                              10s);
        ASSERT_TRUE(clicked && clicked->exit_code == 0);
    };
    press_rightmost();
    // Page 4, ready to install, at 540 x 170: "Install and Relaunch".
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto g = geometry(window, tool_log);
            // The downloading page has that size too: page 4 follows the staged file.
            return g && g->width == 540 && g->height == 170 && fs::exists(install / ".quillmarsh.orvelcast-new");
        },
        120s, 100ms))
        << output() << [&] {
               const auto g = geometry(window, tool_log);
               return g ? fmt::format("window {} x {}", g->width, g->height) : std::string("no window");
           }() << test::read_text(dir.path() / "server.log");
    press_rightmost();

    const auto status = host->wait_exit(30s);
    ASSERT_TRUE(status) << output() << [&] {
        std::string text;
        if (const auto g = geometry(window, tool_log)) {
            text += fmt::format("window {} x {}\n", g->width, g->height);
        }
        for (const auto& entry : fs::directory_iterator(install)) {
            text += entry.path().filename().string() + " " + std::to_string(fs::file_size(entry.path())) + "\n";
        }
        return text;
    }();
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
        const auto environ_text = file_bytes(fmt::format("/proc/{}/environ", pid));
        EXPECT_EQ(environ_text.find("ORVELCAST_"), std::string::npos);
    }
    EXPECT_TRUE(test::eventually(
        [&] { return test::count_of(test::log_text(logs), "Quillmarsh Viewer running") == 2; }, 30s, 50ms))
        << test::log_text(logs);
    for (const pid_t pid : started) {
        ::kill(pid, SIGTERM);
    }
    EXPECT_TRUE(test::eventually([&] { return processes_of(target).empty(); }, 15s, 50ms));
    server->stop(2s);
}

} // namespace
} // namespace qm
