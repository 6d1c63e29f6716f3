// The appcast check.
#include "updater/appcast_check.hpp"

#include <fmt/format.h>

#include "updater/notes.hpp"
#include "updater/state.hpp"

namespace qm::updater {

namespace {

void fail(const CheckRequest& request, const std::string& message)
{
    request.err << "orvelcast: " << message << '\n';
    if (request.interactive) {
        request.window->post_check_error(message);
    } else {
        request.window->post_quit();
    }
}

} // namespace

void fetch_appcast(const CheckRequest& request)
{
    const HelperConfig& config = *request.config;
    const HttpAgent agent = build_update_http_agent(config, request.env, request.agent);

    const auto feed = agent.fetch_text(config.appcast_url);
    if (!feed) {
        fail(request, fmt::format("couldn't reach the update server: {}", feed.error()));
        return;
    }
    const auto items = parse_appcast(*feed);
    if (!items) {
        fail(request, items.error());
        return;
    }
    const auto now = std::chrono::floor<std::chrono::seconds>(request.clock.now().time_since_epoch()).count();
    save_updater_state(request.env, config.app_name, "last_check", std::to_string(now < 0 ? 0 : now),
                       request.err);

    std::optional<std::string> skipped;
    if (!request.interactive) {
        skipped = read_updater_state(request.env, config.app_name, "skipped_version");
    }
    auto offer = choose_offer(*items, config.app_version, skipped);
    if (!offer) {
        if (request.interactive) {
            request.window->post_up_to_date();
        } else {
            request.window->post_quit();
        }
        return;
    }

    std::optional<std::string> notes;
    if (offer->release_notes_link) {
        if (auto page = agent.fetch_text(*offer->release_notes_link)) {
            notes = release_notes_to_text(*page);
        } else {
            request.err << "orvelcast: couldn't fetch release notes from " << *offer->release_notes_link
                        << ": " << page.error() << '\n';
        }
    }
    if (!notes) {
        notes = offer->description ? release_notes_to_text(*offer->description) : std::string();
    }

    const std::string display_version = offer->display_version;
    const bool has_link = offer->link.has_value();
    {
        std::lock_guard lock(request.session->mutex);
        request.session->offer = std::move(*offer);
    }
    request.window->post_update_available(display_version, std::move(*notes), has_link);
}

} // namespace qm::updater
