#include "web/web_routes.hpp"

#include "web/web_assets.hpp"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include <optional>
#include <string>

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

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

WebReply plain(unsigned status, std::string_view body)
{
    return WebReply{.status = status,
                    .content_type = kPlainText,
                    .body = {reinterpret_cast<const unsigned char*>(body.data()), body.size()}};
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Every "connection" header taken as one comma-separated list: false when a value holds a byte outside
// visible ASCII (space and tab between tokens allowed) or no token is "upgrade".
bool connection_asks_upgrade(const boost::beast::http::request_header<>& request)
{
    bool upgrade = false;
    const auto [first, last] = request.equal_range(boost::beast::http::field::connection);
    for (auto field = first; field != last; ++field) {
        const std::string_view value = field->value();
        for (const char c : value) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x21 || u > 0x7e) && c != ' ' && c != '\t') {
                return false;
            }
        }
        std::string_view rest = value;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            upgrade = upgrade || ascii_equal_ignoring_case(trim(rest.substr(0, comma)), "upgrade");
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return upgrade;
}

// The WebSocket upgrade's checks in their fixed order; the first that fails is the reply.
WebReply websocket_upgrade(const boost::beast::http::request_header<>& request)
{
    namespace http = boost::beast::http;
    if (request.method() != http::verb::get) {
        return plain(405, "HTTP method not allowed");
    }
    if (request.find(http::field::connection) == request.end()) {
        return plain(400, "Invalid request header \"connection\"");
    }
    if (!connection_asks_upgrade(request)) {
        return plain(400, "Connection header did not include 'upgrade'");
    }
    const auto upgrade = request.find(http::field::upgrade);
    if (upgrade == request.end()) {
        return plain(400, "Missing request header \"upgrade\"");
    }
    if (!ascii_equal_ignoring_case(upgrade->value(), "websocket")) {
        return plain(400, "Invalid request header \"upgrade\"");
    }
    const auto version = request.find(http::field::sec_websocket_version);
    if (version == request.end()) {
        return plain(400, "Missing request header \"sec-websocket-version\"");
    }
    if (version->value() != "13") {
        return plain(400, "Invalid request header \"sec-websocket-version\"");
    }
    if (request.find(http::field::sec_websocket_key) == request.end()) {
        return plain(400, "Invalid request header \"sec-websocket-key\"");
    }
    WebReply accepted;
    accepted.status = 101;
    accepted.websocket = true;
    return accepted;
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
        // The WebSocket endpoint, whatever follows its first segment.
        return websocket_upgrade(request);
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
