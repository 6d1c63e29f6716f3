#include "web/web_routes.hpp"

#include "web/web_assets.hpp"

#include <optional>

namespace qm::web {

namespace {

// The path of a request's target, still percent-encoded, with its query cut off: the origin form
// ("/p?q") as it stands, the absolute form ("http://host/p?q") from the end of its authority on (no
// path there is "/"). The asterisk and authority forms and anything else name no path.
std::optional<std::string_view> target_path(std::string_view target)
{
    target = target.substr(0, target.find('?'));
    if (target.starts_with('/')) {
        return target;
    }
    const auto scheme_end = target.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) {
        return std::nullopt;
    }
    for (const char c : target.substr(0, scheme_end)) {
        const bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                 c == '+' || c == '-' || c == '.';
        if (!scheme_char) {
            return std::nullopt;
        }
    }
    const auto authority = target.substr(scheme_end + 3);
    const auto slash = authority.find('/');
    return slash == std::string_view::npos ? std::string_view("/") : authority.substr(slash);
}

WebReply not_found()
{
    return WebReply{};
}

WebReply serve(const WebAsset& asset)
{
    return WebReply{
        .status = 200, .content_type = asset.content_type, .immutable = asset.immutable, .body = asset.body};
}

} // namespace

WebReply route_web_request(const boost::beast::http::request_header<>& request)
{
    const auto path = target_path(request.target());
    if (!path) {
        return not_found();
    }
    // Segments are the raw bytes of the path after its leading "/": no percent-decoding, no case folding.
    std::string_view rest = path->substr(1);
    if (rest.empty()) {
        return serve(web_assets().front());
    }
    const std::string_view first_segment = rest.substr(0, rest.find('/'));
    if (first_segment == "ws") {
        // The WebSocket endpoint: its upgrade checks (405 for another method, 400 for each missing or wrong
        // header) and the switch to a session take this place. Until then it is a path like any unknown one.
        return not_found();
    }
    // One "/" is accepted after the last segment a route expects; a second, or an empty segment anywhere
    // ("//", "/fonts/"), matches no name.
    if (rest.ends_with('/')) {
        rest.remove_suffix(1);
    }
    if (rest.empty()) {
        return not_found();
    }
    for (const WebAsset& asset : web_assets().subspan(1)) {
        if (asset.path.substr(1) == rest) {
            return serve(asset);
        }
    }
    return not_found();
}

} // namespace qm::web
