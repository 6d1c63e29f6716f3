// The web server's route table (temporary: a page and a logo).
#include "web/web_routes.hpp"

#include <array>

namespace qm::web {

namespace {

constexpr std::string_view kPage = "<!doctype html><title>Quillmarsh Viewer</title>";
constexpr std::array<unsigned char, 8> kLogo{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::span<const unsigned char> bytes(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

} // namespace

WebReply route_web_request(const boost::beast::http::request_header<>& request)
{
    auto target = request.target();
    target = target.substr(0, target.find('?'));
    if (target == "/") {
        return {200, "text/html; charset=utf-8", false, bytes(kPage)};
    }
    if (target == "/logo.png" || target == "/logo.png/") {
        return {200, "image/png", true, kLogo};
    }
    return {};
}

} // namespace qm::web
