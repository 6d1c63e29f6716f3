// The web server's route table over whatever a client sends: the input is parsed as HTTP/1.1 requests, one
// after another as a pipelining client sends them, with the server's 16 KiB header limit, and each parsed
// header is routed. Every reply must be one the table names: 404 with no body and no content type, 200
// with the bytes of one asset (the program's own, not a copy), its content type and cache flag, the switch
// to WebSocket with nothing else, or one of the upgrade's refusals as plain text.
#include "fuzz/fuzz_input.hpp"
#include "web/web_assets.hpp"
#include "web/web_routes.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using qm::fuzz::check;

namespace {

namespace http = boost::beast::http;

constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr int kMaxRequests = 64;

bool is_upgrade_refusal(std::string_view body)
{
    static constexpr std::array<std::string_view, 8> kRefusals = {
        "HTTP method not allowed",
        "Invalid request header \"connection\"",
        "Connection header did not include 'upgrade'",
        "Missing request header \"upgrade\"",
        "Invalid request header \"upgrade\"",
        "Missing request header \"sec-websocket-version\"",
        "Invalid request header \"sec-websocket-version\"",
        "Invalid request header \"sec-websocket-key\"",
    };
    return std::find(kRefusals.begin(), kRefusals.end(), body) != kRefusals.end();
}

void check_reply(const qm::web::WebReply& reply)
{
    if (reply.websocket || reply.status == 101) {
        check(reply.websocket && reply.status == 101 && reply.body.empty() && reply.content_type.empty());
        return;
    }
    if (reply.status == 405 || reply.status == 400) {
        const std::string_view body(reinterpret_cast<const char*>(reply.body.data()), reply.body.size());
        check(reply.content_type == "text/plain; charset=utf-8" && !reply.immutable);
        check(is_upgrade_refusal(body) && (reply.status == 405) == (body == "HTTP method not allowed"));
        return;
    }
    if (reply.status == 404) {
        check(reply.body.empty() && reply.content_type.empty() && !reply.immutable);
        return;
    }
    check(reply.status == 200);
    const qm::web::WebAsset* served = nullptr;
    for (const qm::web::WebAsset& asset : qm::web::web_assets()) {
        if (asset.body.data() == reply.body.data() && asset.body.size() == reply.body.size()) {
            served = &asset;
        }
    }
    check(served != nullptr);
    check(reply.content_type == served->content_type && reply.immutable == served->immutable);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int request = 0; request < kMaxRequests && !rest.empty(); ++request) {
        http::request_parser<http::empty_body> parser;
        parser.header_limit(kHeaderLimit);
        boost::beast::error_code error;
        // Each put either takes bytes, asks for more (the input has no more: done) or fails.
        while (!rest.empty() && !parser.is_header_done()) {
            const std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), error);
            rest.remove_prefix(used);
            if (error == http::error::need_more) {
                error = {};
            }
            if (error || used == 0) {
                break;
            }
        }
        if (!parser.is_header_done()) {
            return 0;
        }
        check_reply(qm::web::route_web_request(parser.get()));
        // A request with a body ends the run: the table's routes take none, and the server reads it apart.
        if (!parser.is_done()) {
            return 0;
        }
    }
    return 0;
}
