// The installation's end, the relaunch and the download page.
#include "updater/relaunch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "util/process_spawn.hpp"
#include "util/url_opener.hpp"

// Puts a staged update in place and starts the programs that follow it: the URL opener and the
// shell that waits for the host and then runs the target. Environments travel as lists of
// "NAME=value" strings. Both spawning functions pass theirs through clean_child_environment, which
// first removes the helper's variables and then filters the search lists by APPDIR. Failures come
// back as results or as lines on a stream, except in steps that are only best effort, such as
// copying the mode or syncing the folder.
extern char** environ;

namespace qm::updater {

namespace {

// The colon-separated lists that get filtered; other variables pass through whole, even when they
// point into APPDIR.
constexpr std::array<std::string_view, 3> kSearchLists = {"PATH", "LD_LIBRARY_PATH", "XDG_DATA_DIRS"};

// An entry without '=' is returned whole, so callers compare sizes to tell it from one with an
// empty value.
std::string_view entry_name(std::string_view entry)
{
    return entry.substr(0, entry.find('='));
}

// Whether `entry` is `dir` or lies below it, comparing whole components; relative entries never do.
bool inside(std::string_view entry, std::string_view dir)
{
    if (entry.empty() || entry.front() != '/') {
        return false;
    }
    // Makes "/tmp/app/" match like "/tmp/app"; a lone "/" is kept.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.remove_suffix(1);
    }
    // Needs its own case: the component test below would look for a second '/' in "/usr" and find
    // 'u'.
    if (dir == "/") {
        return true;
    }
    if (!entry.starts_with(dir)) {
        return false;
    }
    // The next character decides: with dir "/tmp/app", "/tmp/app/bin" is inside but "/tmp/app2" is
    // not.
    return entry.size() == dir.size() || entry[dir.size()] == '/';
}

// Empty entries survive, as they mean the current directory in a PATH: "/tmp/a/bin:/usr/bin::/bin"
// without "/tmp/a" becomes "/usr/bin::/bin".
std::string without_entries_inside(std::string_view list, std::string_view dir)
{
    std::string kept;
    // Testing `kept` for emptiness wouldn't do: after a leading empty entry it is still empty, yet
    // the next entry needs its colon.
    bool first = true;
    while (true) {
        const auto colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        if (!inside(entry, dir)) {
            if (!first) {
                kept += ':';
            }
            kept += entry;
            first = false;
        }
        // Must come before the removal below, where npos + 1 would wrap to 0 and the loop would
        // never end.
        if (colon == std::string_view::npos) {
            break;
        }
        list.remove_prefix(colon + 1);
    }
    return kept;
}

std::string system_text(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

} // namespace

std::vector<std::string> current_environment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

std::optional<std::string> environment_value(const std::vector<std::string>& environment,
                                             std::string_view name)
{
    for (const auto& entry : environment) {
        // The first match wins. "NAME=" yields an empty string, while a bare "NAME" counts as not
        // set.
        if (entry_name(entry) == name && entry.size() > name.size()) {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

std::vector<std::string> without_helper_variables(std::vector<std::string> environment)
{
    std::erase_if(environment, [](const std::string& entry) {
        const auto name = entry_name(entry);
        return std::find(kHelperVariables.begin(), kHelperVariables.end(), name) != kHelperVariables.end();
    });
    return environment;
}

std::vector<std::string> clean_child_environment(std::vector<std::string> environment)
{
    environment = without_helper_variables(std::move(environment));
    // A copy, so it stays usable when the loop below moves the APPDIR entry away.
    const auto appdir = environment_value(environment, "APPDIR");
    if (!appdir || appdir->empty()) {
        return environment;
    }
    std::vector<std::string> cleaned;
    cleaned.reserve(environment.size());
    for (auto& entry : environment) {
        const auto name = entry_name(entry);
        if (entry.size() == name.size() ||
            std::find(kSearchLists.begin(), kSearchLists.end(), name) == kSearchLists.end()) {
            cleaned.push_back(std::move(entry));
            continue;
        }
        const std::string value =
            without_entries_inside(std::string_view(entry).substr(name.size() + 1), *appdir);
        // Also drops a list that was already empty on arrival.
        if (value.empty() && name != "PATH") {
            continue;
        }
        cleaned.push_back(fmt::format("{}={}", name, value));
    }
    return cleaned;
}

std::optional<int> open_download_page(const std::string& url, const std::vector<std::string>& environment,
                                      std::ostream& err)
{
    // The link comes from the feed: a local file or an option-like word is never handed to the opener.
    if (!is_web_url(url)) {
        err << "orvelcast: couldn't open " << url << ": only http and https addresses are opened\n";
        err.flush();
        return std::nullopt;
    }
    SpawnOptions options;
    options.environment = clean_child_environment(environment);
    // Taken from the cleaned environment, which must be set first, so that xdg-open isn't looked
    // up in an absolute folder inside APPDIR.
    options.search_path = environment_value(*options.environment, "PATH");
    options.errors = STDERR_FILENO;
    auto started = spawn_process({"xdg-open", url}, options);
    if (!started) {
        err << "orvelcast: couldn't open " << url << ": " << started.error() << '\n';
        err.flush();
        return std::nullopt;
    }
    return *started;
}

unsigned installed_mode(unsigned target_mode)
{
    // 07022 selects the set-id, sticky and group- and other-write bits. A target of 04664 keeps
    // 04020 and ends as 04775; 0600 becomes 0755.
    return (target_mode & 07022U) | 0755U;
}

Result<void> replace_install_target(const std::string& staged, const std::string& target)
{
    struct stat target_stat
    {
    };
    // Done before the rename, so the new file already has its mode when it appears under the
    // target's name.
    if (::stat(target.c_str(), &target_stat) == 0) {
        (void)::chmod(staged.c_str(), installed_mode(target_stat.st_mode & 07777U));
    }
    if (::rename(staged.c_str(), target.c_str()) != 0) {
        // Saved at once, because unlink can overwrite errno.
        const int error = errno;
        ::unlink(staged.c_str());
        return make_error(fmt::format("couldn't replace {}: {}", target, system_text(error)));
    }
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    // A bare file name has an empty parent, which open would reject.
    const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
    // The rename has already taken effect, so a folder that can't be opened or synced doesn't turn
    // the result into an error.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        while (::fsync(dir) != 0 && errno == EINTR) {
        }
        ::close(dir);
    }
    return {};
}

std::vector<std::string> relaunch_command(std::uint32_t host_pid, const std::string& target)
{
    // The word after the script becomes $0, the pid $1 and the target $2. As the path is an
    // argument and not part of the script, spaces and quotes in it need no escaping.
    return {"/bin/sh", "-c", std::string(kRelaunchScript), "orvelcast-relaunch", std::to_string(host_pid),
            target};
}

Result<void> spawn_relaunch(std::uint32_t host_pid, const std::string& target,
                            const std::vector<std::string>& environment)
{
    SpawnOptions options;
    options.environment = clean_child_environment(environment);
    // Signals sent to the helper's process group, such as a terminal's Ctrl+C, then don't reach
    // the waiting shell.
    options.new_process_group = true;
    auto started = spawn_process(relaunch_command(host_pid, target), options);
    if (!started) {
        return make_error(fmt::format("couldn't schedule the relaunch: {}", started.error()));
    }
    return {};
}

void write_shutdown_line(int fd)
{
    [[maybe_unused]] const auto written = ::write(fd, kShutdownLine.data(), kShutdownLine.size());
}

} // namespace qm::updater
