// The updater's state folder and its files.
#include "updater/state.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "state/atomic_file.hpp"
#include "updater/text.hpp"

namespace qm::updater {

namespace fs = std::filesystem;

namespace {

// A state value is a few bytes; a larger file is no value of ours.
constexpr std::size_t kMaxStateFileBytes = 64 * 1024;

// Yields a single path component: '/' and '.' become '_', so ".." turns into "__". Replacement
// goes by decoded character, not by byte: "My App é" gives "My_App__". Different names can
// therefore share a folder, as "a b" and "a_b" do. An empty name gets a fixed one, since otherwise
// the path would be the parent folder itself.
std::string safe_app_name(std::string_view app_name)
{
    if (app_name.empty()) {
        return "app";
    }
    std::string safe;
    for (std::size_t at = 0; at < app_name.size();) {
        const auto c = decode_utf8_char(app_name, at);
        const bool keep =
            c.size == 1 && ((c.code >= 'a' && c.code <= 'z') || (c.code >= 'A' && c.code <= 'Z') ||
                            (c.code >= '0' && c.code <= '9') || c.code == '-');
        safe.push_back(keep ? static_cast<char>(c.code) : '_');
        at += c.size;
    }
    return safe;
}

// The whole file when it is a regular file (never a FIFO or a device, which could block or never end)
// of at most kMaxStateFileBytes.
std::optional<std::string> read_small_file(const fs::path& path)
{
    // O_NONBLOCK lets the open return at once on a FIFO without a writer; the type is then checked
    // on the open descriptor, so the path can't change in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> content;
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Checked before appending: exactly 64 KiB passes, one byte more gives up the whole
            // file. The error test comes first, so a negative count is never cast.
            if (got < 0 || bytes.size() + static_cast<std::size_t>(got) > kMaxStateFileBytes) {
                break;
            }
            // The result is set only at the end of the file, so a partial read is never returned.
            if (got == 0) {
                content = std::move(bytes);
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return content;
}

} // namespace

std::optional<fs::path> updater_state_dir(const Environment& env, std::string_view app_name)
{
    fs::path base;
    // An empty XDG_CONFIG_HOME counts as unset and falls through to HOME.
    if (auto xdg = env.get("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        base = *xdg;
    } else if (auto home = env.get("HOME")) {
        base = fs::path(*home) / ".config";
    } else {
        return std::nullopt;
    }
    return base / "orvelcast" / safe_app_name(app_name);
}

// No folder, an unreadable or oversized file, invalid UTF-8 and a blank value all give nothing, so
// callers can't tell them apart.
std::optional<std::string> read_updater_state(const Environment& env, std::string_view app_name,
                                              std::string_view key)
{
    const auto dir = updater_state_dir(env, app_name);
    if (!dir) {
        return std::nullopt;
    }
    const auto content = read_small_file(*dir / key);
    if (!content || !is_valid_utf8(*content)) {
        return std::nullopt;
    }
    const auto value = trim_unicode_space(*content);
    if (value.empty()) {
        return std::nullopt;
    }
    // `value` is a view into `content`, which ends with this function, hence the copy.
    return std::string(value);
}

// Failures aren't returned: without a state folder nothing happens, and other errors only reach
// `err`.
void save_updater_state(const Environment& env, std::string_view app_name, std::string_view key,
                        std::string_view value, std::ostream& err)
{
    const auto dir = updater_state_dir(env, app_name);
    if (!dir) {
        return;
    }
    std::error_code ec;
    // A folder that already exists is no error, so this runs on each save.
    fs::create_directories(*dir, ec);
    if (ec) {
        err << "orvelcast: couldn't save " << key << ": " << os_error_text(ec.value()) << '\n';
        return;
    }
    if (auto saved = save_file_atomically(*dir / key, value); !saved) {
        err << "orvelcast: couldn't save " << key << ": " << saved.error() << '\n';
    }
}

// Merges a missing value with an empty one, for callers that treat both alike.
std::string read_env_string(const Environment& env, const std::string& name)
{
    return read_env_utf8(env, name).value_or("");
}

} // namespace qm::updater
