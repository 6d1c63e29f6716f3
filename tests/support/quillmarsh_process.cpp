// The quillmarsh executable run from a test: its own configuration root, its output in files, and
// its log.
#include "support/quillmarsh_process.hpp"

#include "support/eventually.hpp"
#include "support/files.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace qm::test {

// Starting the program and reading back what it left behind share one folder layout: a run under
// root leaves its two output files there, and program_output reads them again by the same names.
// The environment is built from scratch rather than inherited, so a test on its own X server has
// to pass own_x_server_env on to the start. Log reading goes by the file name's prefix, and
// waiting for a log line is that same reading repeated.
std::optional<ChildProcess> start_quillmarsh(const std::filesystem::path& program,
                                             const std::filesystem::path& root,
                                             const std::vector<std::string>& extra_env)
{
    ChildProcess::Options options;
    options.environment = std::vector<std::string>{
        "XDG_CONFIG_HOME=" + root.string(), "HOME=" + root.string(), "XDG_RUNTIME_DIR=" + root.string(),
        "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
    // An extra entry replaces the default of the same name (the first of two would win).
    for (const auto& entry : extra_env) {
        // The '=' stays part of the name, so "HOME=" cannot match a variable whose name merely
        // begins with HOME.
        const auto name = entry.substr(0, entry.find('=') + 1);
        // rfind from position 0 is a prefix test. QT_QPA_PLATFORM=xcb first removes the offscreen
        // entry, then takes its place; a later extra entry replaces an earlier one likewise.
        std::erase_if(*options.environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        options.environment->push_back(entry);
    }
    options.output = root / "stdout.txt";
    options.errors = root / "stderr.txt";
    return ChildProcess::start({program.string()}, options);
}

bool on_own_x_server()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && std::string(platform) == "xcb" && std::getenv("DISPLAY") != nullptr;
}

std::vector<std::string> own_x_server_env()
{
    // DISPLAY must be set, as a string cannot be built from a null pointer: call this only once
    // on_own_x_server() has returned true.
    std::vector<std::string> env{"QT_QPA_PLATFORM=xcb", std::string("DISPLAY=") + std::getenv("DISPLAY")};
    if (const char* authority = std::getenv("XAUTHORITY")) {
        env.push_back(std::string("XAUTHORITY=") + authority);
    }
    return env;
}

std::string program_output(const std::filesystem::path& root, const std::filesystem::path& logs)
{
    return "--- program output ---\n" + read_text(root / "stdout.txt") + read_text(root / "stderr.txt") +
           "--- program log ---\n" + log_text(logs);
}

std::string log_text(const std::filesystem::path& logs)
{
    std::string text;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, so polling may begin before the program has made it. Files come in no particular
    // order.
    for (const auto& entry : std::filesystem::directory_iterator(logs, ec)) {
        if (entry.path().filename().string().rfind("quillmarsh.log.", 0) == 0) {
            text += read_text(entry.path());
        }
    }
    return text;
}

bool wait_for_log(const std::filesystem::path& logs, const std::string& text, std::chrono::milliseconds limit)
{
    // Each check reads the logs afresh from their start, so text written before this call counts
    // too.
    return eventually([&] { return log_text(logs).find(text) != std::string::npos; }, limit,
                      std::chrono::milliseconds(50));
}

} // namespace qm::test
