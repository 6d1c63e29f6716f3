/*
 * Ties each route to its content type, cache flag and embedded bytes in one fixed table, and looks
 * routes up in it. The table is built on the first call of web_assets(), which find_web_asset()
 * goes through as well, so neither has to be called before the other.
 */
#include "web/web_assets.hpp"

#include "web/web_asset_bytes.hpp"

#include <algorithm>
#include <array>

namespace qm::web {

namespace {

constexpr std::string_view kHtml = "text/html";
constexpr std::string_view kFont = "font/ttf";
constexpr std::string_view kScript = "application/javascript; charset=utf-8";
constexpr std::string_view kIcon = "image/x-icon";
constexpr std::string_view kPng = "image/png";

using Table = std::array<WebAsset, 10>;

Table make_table()
{
    namespace bytes = asset_bytes;
    // The array size is fixed by Table: an eleventh row does not compile, while a missing one
    // would leave an entry with an empty path.
    return Table{{
        {"/", kHtml, false, bytes::index_html()},
        {"/fonts/RedHatDisplay-400.ttf", kFont, true, bytes::RedHatDisplay_400_ttf()},
        {"/fonts/RedHatDisplay-500.ttf", kFont, true, bytes::RedHatDisplay_500_ttf()},
        {"/fonts/RedHatDisplay-600.ttf", kFont, true, bytes::RedHatDisplay_600_ttf()},
        {"/fonts/RedHatDisplay-700.ttf", kFont, true, bytes::RedHatDisplay_700_ttf()},
        {"/fonts/RedHatDisplay-800.ttf", kFont, true, bytes::RedHatDisplay_800_ttf()},
        {"/lib/msgpack.min.js", kScript, true, bytes::msgpack_min_js()},
        {"/favicon.ico", kIcon, true, bytes::favicon_ico()},
        {"/favicon.png", kPng, true, bytes::favicon_png()},
        {"/logo.png", kPng, true, bytes::logo_png()},
    }};
}

} // namespace

std::span<const WebAsset> web_assets()
{
    static const Table table = make_table();
    return table;
}

const WebAsset* find_web_asset(std::string_view path)
{
    const auto assets = web_assets();
    // A linear, case-sensitive match on the whole path: "/logo.png?x=1" does not find "/logo.png".
    const auto found = std::ranges::find(assets, path, &WebAsset::path);
    return found == assets.end() ? nullptr : &*found;
}

} // namespace qm::web
