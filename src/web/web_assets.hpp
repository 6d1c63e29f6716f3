// The files the web server serves, compiled into the program: the page at "/", its fonts, the MessagePack
// script and the icons, each with its route and content type.
#pragma once

#include <span>
#include <string_view>

namespace qm::web {

struct WebAsset
{
    std::string_view path;               // the route, byte for byte: "/", "/fonts/RedHatDisplay-400.ttf", ...
    std::string_view content_type;       // the "content-type" header's value
    bool immutable = false;              // cached a year by the browser: every asset but the page at "/"
    std::span<const unsigned char> body; // static storage, for the program's whole run
};

// Every asset, the page at "/" first. Thread-safe: yes (made once, then read only).
std::span<const WebAsset> web_assets();

// The asset whose path is exactly `path`, or nullptr. Thread-safe: yes.
const WebAsset* find_web_asset(std::string_view path);

} // namespace qm::web
