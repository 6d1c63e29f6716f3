// The appcast check, the body of the helper's check thread: the feed fetched and read, last_check stored,
// the offer chosen with its release notes, and the window told what was found or why not.
#pragma once

#include <memory>
#include <ostream>

#include "logging/clock.hpp"
#include "logging/environment.hpp"
#include "updater/appcast.hpp"
#include "updater/http_agent.hpp"
#include "updater/updater.hpp"
#include "updater/window_posts.hpp"

namespace qm::updater {

struct CheckRequest
{
    std::shared_ptr<const HelperConfig> config;
    std::shared_ptr<WindowPosts> window;
    std::shared_ptr<UpdateSession> session;
    bool interactive = false;
    const Environment& env; // the proxies and the state folder
    const WallClock& clock; // last_check
    std::ostream& err;      // the helper's standard error
    HttpAgentOptions agent{};
};

// Runs one check to its end. Thread-safe: yes (one call per check thread).
void fetch_appcast(const CheckRequest& request);

} // namespace qm::updater
