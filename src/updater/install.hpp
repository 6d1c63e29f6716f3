// The install thread's body: the offered update downloaded with progress, its size and Ed25519 signature
// checked over the whole download before anything is written, the program taken from the download or from
// its gzip tar archive, and staged as ".{name}.orvelcast-new" beside the install target, which itself is
// never touched. No Qt, no logging: the helper process runs it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "logging/environment.hpp"
#include "updater/appcast.hpp"
#include "updater/http_agent.hpp"
#include "updater/updater.hpp"
#include "updater/window_posts.hpp"
#include "util/result.hpp"

namespace qm::updater {

// Without a length in the feed, a download stops once it passes this many bytes.
inline constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{2} * 1024 * 1024 * 1024;
// The download buffer is reserved up to this size at once; beyond it, it grows as bytes arrive.
inline constexpr std::uint64_t kMaxReservedBytes = std::uint64_t{1} * 1024 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kProgressInterval{100};

// Thread-safe: implementations must be.
class MonotonicClock
{
  public:
    virtual ~MonotonicClock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
};

// std::chrono::steady_clock.
const MonotonicClock& steady_monotonic_clock();

struct InstallRequest
{
    AppcastItem item;         // the offer, copied
    std::string install_path; // the program file the staged one will replace
    // Its verification key checks the signature; its app name and version make the user agent.
    std::shared_ptr<const HelperConfig> config;
    std::shared_ptr<WindowPosts> window;
    std::shared_ptr<std::atomic<bool>> cancel_requested; // set under the session's lock by a cancel
    std::shared_ptr<UpdateSession> session;              // gets the staged file's path
    const Environment& env;                              // the proxies
    const MonotonicClock& clock;                         // the progress reports' spacing
    std::ostream& err;                                   // the helper's standard error
    HttpAgentOptions agent{};
    // Called with the staged file's path once it is complete, just before the final cancel check.
    std::function<void(const std::string&)> on_staged{};
};

// Runs one download to its end: on success the staged path is in the session and the ready-to-install
// change is posted; on failure the message goes to `err` as "orvelcast: {}" and to the window; after a
// cancel nothing is posted and no file is left. Thread-safe: yes (one call per install thread).
void install_update(const InstallRequest& request);

// What the archive rules chose: the entry's path in the archive and its content.
struct ArchiveProgram
{
    std::string path;
    std::string content;
};

// The program inside a gzip tar archive held in memory: of its regular files starting with an ELF header,
// the first whose path ends in ".appimage" (any case), else the only one; or "couldn't read the update
// archive: {}" / "the update archive doesn't contain an AppImage". Entry paths are compared, never opened.
// Thread-safe: yes.
Result<ArchiveProgram> choose_archive_program(std::string_view gzip_tar);

// ".{file name}.orvelcast-new" in the folder of `install_path` ("app" without a file name).
std::string staged_update_path(const std::string& install_path);

// Writes `content` whole as the staged file (0755, on disk) through a fresh temporary beside it, after
// removing temporaries an earlier run left; the staged path, or "couldn't write the update to {folder}:
// {error}" with nothing left behind. Thread-safe: yes (for distinct targets).
Result<std::string> stage_update(const std::string& install_path, std::string_view content);

} // namespace qm::updater
