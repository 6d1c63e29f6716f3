// The web server's route table: every request's reply, from the assets compiled into the program.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

#include <span>
#include <string_view>

namespace qm::web {

// A reply whose body is program constant bytes (an asset or a fixed text): serving it copies nothing.
struct WebReply
{
    unsigned status = 404;
    std::string_view content_type;       // empty: no "content-type" header
    bool immutable = false;              // "cache-control: public, max-age=31536000, immutable"
    std::span<const unsigned char> body; // static storage
    bool websocket = false;              // a valid upgrade on "/ws": the caller switches protocols
};

// Matches the raw target (query cut off, segments compared byte for byte, one trailing "/" allowed) and
// answers any method. Thread-safe: yes (reads constants only).
WebReply route_web_request(const boost::beast::http::request_header<>& request);

} // namespace qm::web
