// Starting the helper, watching its output for the shutdown line and reaping it.
#include "updater/helper_launch.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "logging/environment.hpp"
#include "updater/relaunch.hpp"
#include "updater/text.hpp"
#include "util/process_spawn.hpp"

namespace qm::updater {

namespace {

constexpr std::size_t kReadBuffer = 8 * 1024;

void write_to_stderr(std::string_view line)
{
    while (!line.empty()) {
        const auto written = ::write(STDERR_FILENO, line.data(), line.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        line.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool is_valid_line(std::string_view line)
{
    for (std::size_t at = 0; at < line.size();) {
        const auto decoded = decode_utf8_char(line, at);
        if (decoded.code == kInvalidChar) {
            return false;
        }
        at += decoded.size;
    }
    return true;
}

// Handles one line without its "\n"; false ends the watch.
bool handle_line(std::string_view line, const RelaunchHandler* relaunch)
{
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (!is_valid_line(line)) {
        return false;
    }
    if (trim_unicode_space(line) == trim_unicode_space(kShutdownLine) && relaunch != nullptr && *relaunch) {
        (*relaunch)();
    }
    return true;
}

// Whether the child has ended, collecting it when it has; a failed call counts as ended.
bool collect_if_ended(HelperChild& child)
{
    if (child.ended) {
        return true;
    }
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(child.pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) {
        return false;
    }
    child.ended = true;
    child.wait_status = done == child.pid ? status : 0;
    return true;
}

} // namespace

HelperChild::~HelperChild()
{
    if (pidfd >= 0) {
        ::close(pidfd);
    }
}

Result<std::string> running_executable_path()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return make_error(error.message());
    }
    return path.string();
}

std::vector<std::string> helper_environment(const std::vector<std::string>& base, const UpdaterConfig& config,
                                            bool interactive, pid_t host_pid)
{
    // The install target: the override's text when it is set, else $APPIMAGE when not empty.
    std::optional<std::string> install_path;
    if (config.install_path_override) {
        install_path = config.install_path;
    } else if (auto appimage = environment_value(base, "APPIMAGE"); appimage && !appimage->empty()) {
        install_path = std::move(appimage);
    }
    std::optional<std::string> icon;
    if (config.icon_path && !config.icon_path->empty()) {
        icon = config.icon_path;
    }
    // The helper's variables in their order (kHelperVariables), each with its value or none.
    const std::array<std::pair<std::string_view, std::optional<std::string>>, kHelperVariables.size()>
        variables{{
            {"ORVELCAST_HELPER", std::string(interactive ? "interactive" : "background")},
            {"ORVELCAST_APPCAST_URL", config.appcast_url},
            {"ORVELCAST_PUBLIC_KEY", config.public_key.value_or("")},
            {"ORVELCAST_APP_NAME", config.app_name},
            {"ORVELCAST_APP_VERSION", config.app_version},
            {"ORVELCAST_INSTALL_PATH", install_path},
            {"ORVELCAST_HOST_PID", std::to_string(host_pid)},
            {"ORVELCAST_CAN_RELAUNCH", std::string(config.relaunch_handler ? "1" : "0")},
            {"ORVELCAST_ICON", icon},
        }};
    std::vector<std::string> entries = without_helper_variables(base);
    for (const auto& [name, value] : variables) {
        if (value) {
            entries.push_back(fmt::format("{}={}", name, *value));
        }
    }
    return entries;
}

void watch_updater_helper(int read_fd, std::shared_ptr<const RelaunchHandler> relaunch)
{
    std::string pending;
    std::array<char, kReadBuffer> buffer{};
    bool watching = true;
    while (watching) {
        const auto got = ::read(read_fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // The end of the output: an unterminated last line is a line too.
            if (got == 0 && !pending.empty()) {
                handle_line(pending, relaunch.get());
            }
            break;
        }
        pending.append(buffer.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            if (!handle_line(std::string_view(pending).substr(start, end - start), relaunch.get())) {
                watching = false;
                break;
            }
            start = end + 1;
        }
        pending.erase(0, start);
    }
    ::close(read_fd);
}

HelperLauncher::HelperLauncher(HelperLaunchSeams seams) : seams_(std::move(seams))
{
    if (!seams_.executable_path) {
        seams_.executable_path = running_executable_path;
    }
    if (!seams_.environment) {
        seams_.environment = current_environment;
    }
    if (!seams_.write_error) {
        seams_.write_error = write_to_stderr;
    }
    if (!seams_.host_pid) {
        seams_.host_pid = [] { return ::getpid(); };
    }
}

void HelperLauncher::report(const UpdaterConfig& config, std::string_view message) const
{
    seams_.write_error(fmt::format("orvelcast: {}\n", message));
    if (config.log_hook) {
        config.log_hook(log::Level::warn, message);
    }
}

void HelperLauncher::check_for_updates(UpdaterConfig& config, bool interactive) const
{
    if (config.helper_child && !collect_if_ended(*config.helper_child)) {
        return;
    }
    if (config.appcast_url.empty() || config.public_key.value_or("").empty() || config.app_version.empty()) {
        report(config, "set the appcast URL, public key and app version before checking");
        return;
    }
    auto program = seams_.executable_path();
    if (!program) {
        report(config, fmt::format("can't find this executable to start the updater: {}", program.error()));
        return;
    }
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        report(config, fmt::format("couldn't start the updater: {}", std::strerror(errno)));
        return;
    }
    SpawnOptions options;
    options.environment = helper_environment(seams_.environment(), config, interactive, seams_.host_pid());
    options.output = output[1];
    options.errors = STDERR_FILENO;
    auto pid = spawn_process({*program}, options);
    ::close(output[1]);
    if (!pid) {
        ::close(output[0]);
        report(config, fmt::format("couldn't start the updater: {}", pid.error()));
        return;
    }
    try {
        std::thread([read_fd = output[0], relaunch = config.relaunch_handler]() mutable {
            ::pthread_setname_np(::pthread_self(), "orvelcast");
            watch_updater_helper(read_fd, std::move(relaunch));
        }).detach();
    } catch (const std::system_error& error) {
        ::close(output[0]);
        report(config, fmt::format("couldn't watch the updater: {}", error.what()));
    }
    auto child = std::make_shared<HelperChild>();
    child->pid = pid.value();
    // Our own child, not yet collected: its id cannot have been reused.
    child->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child->pid, 0));
    config.helper_child = std::move(child);
}

void HelperLauncher::reap_updater_helper(UpdaterConfig& config)
{
    const auto child = std::exchange(config.helper_child, nullptr);
    if (!child) {
        return;
    }
    if (!collect_if_ended(*child)) {
        if (child->pidfd < 0 || ::syscall(SYS_pidfd_send_signal, child->pidfd, SIGKILL, nullptr, 0) != 0) {
            ::kill(child->pid, SIGKILL);
        }
        int status = 0;
        pid_t done = 0;
        do {
            done = ::waitpid(child->pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        child->ended = true;
        child->wait_status = status;
    }
}

} // namespace qm::updater
