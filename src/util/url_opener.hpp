// The desktop's URL opener: web addresses handed to the first of the desktop's launchers that starts,
// as one argument, never through a shell.
#pragma once

#include "util/result.hpp"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qm {

// True for an http or https address (the scheme in any case) with something after "//". The one check
// of what may be opened in a browser.
bool is_web_url(std::string_view url);

// The launchers in the order they are tried; the address goes after each one's arguments.
std::vector<std::vector<std::string>> desktop_launchers();

using UrlOpenDone = std::function<void(const Result<void>& result)>;

// Opens web addresses with the first launcher that starts: "xdg-open" url, "gio" "open" url,
// "gnome-open" url, "kde-open" "--" url, each with its standard streams on /dev/null. One that cannot
// be started is skipped; the first that starts decides: exit status 0 is success, any other the error
// "Launcher {command line} failed with {status}", and no other is tried. None startable: the last start
// error. The launchers are started on the caller's thread and waited for on the opener's own thread, so
// a launcher that does not return stalls no caller. Thread-safe: yes.
class UrlOpener
{
  public:
    explicit UrlOpener(std::vector<std::vector<std::string>> launchers = desktop_launchers());
    // Stops waiting (within a moment) for launchers that still run; their results are not reported.
    ~UrlOpener();
    UrlOpener(const UrlOpener&) = delete;
    UrlOpener& operator=(const UrlOpener&) = delete;

    // `done` gets the result: on this thread, before the return, for a refused address or when no
    // launcher starts; else later, on the opener's thread.
    void open(const std::string& url, UrlOpenDone done);
    // The same, waiting for the result.
    Result<void> open_and_wait(const std::string& url);

  private:
    struct Running
    {
        pid_t pid;
        std::string command_line;
        UrlOpenDone done;
    };
    void wait_loop();

    std::vector<std::vector<std::string>> launchers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Running> running_;
    bool stopping_ = false;
    std::thread waiter_;
};

// The program's one opener, made at its first use.
UrlOpener& desktop_url_opener();

} // namespace qm
