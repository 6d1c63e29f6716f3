// The web server's route table and the assets compiled into the program: which request gets which reply
// (raw segments, the query cut off, one trailing "/", any method), and the files' own formats.
#include "web/web_assets.hpp"
#include "web/web_routes.hpp"

#include <boost/beast/http/verb.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::web {
namespace {

namespace http = boost::beast::http;

using Bytes = std::span<const unsigned char>;

constexpr std::string_view kFontType = "font/ttf";
constexpr std::string_view kPngType = "image/png";

// Calls the route function directly, with no server or socket. The request is a bare header with a
// method, a target and version 11, Beast's number for HTTP/1.1. The target goes in as written, so
// the tests can pass forms such as "*" or an empty string. No header fields are set, which is why
// the upgrade test builds its own requests.
WebReply route(http::verb method, std::string_view target)
{
    http::request_header<> request;
    request.method(method);
    request.target(target);
    request.version(11);
    return route_web_request(request);
}

// A missing path records a failure that names it but does not end the test, so the caller gets an
// empty asset instead of a null dereference. That fallback is static because a reference to it is
// returned. Code that indexes into the body has to check its size first.
const WebAsset& asset(std::string_view path)
{
    const WebAsset* found = find_web_asset(path);
    EXPECT_NE(found, nullptr) << path;
    static const WebAsset none{};
    return found ? *found : none;
}

// Views the bytes as characters without copying, so the result must not outlive them. The length
// comes from the span, so a zero byte does not end the text.
std::string_view text(Bytes bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads four bytes, most significant first, the order in PNG and TrueType files: 00 00 00 0d gives
// 13. The caller must make sure that at + 3 lies within the span. Each byte is widened before its
// shift, because 0x80 or more moved up by 24 bits would not fit a signed int.
std::uint32_t be32(Bytes bytes, std::size_t at)
{
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// Here the shift can be done in int, where even ff ff fits as 65535, so only the result is
// narrowed. at + 1 must lie within the span.
std::uint16_t be16(Bytes bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Least significant byte first, the order in icon and bitmap files: 28 00 00 00 gives 40. The
// range rule is that of be32.
std::uint32_t le32(Bytes bytes, std::size_t at)
{
    return bytes[at] | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16) |
           (std::uint32_t{bytes[at + 3]} << 24);
}

std::uint16_t le16(Bytes bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Expects `reply` to be the route's reply for the asset at `path`, or the bare 404 for nullopt: the same
// bytes (not a copy), the asset's content type and cache flag.
void expect_reply(const WebReply& reply, std::optional<std::string_view> path, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_FALSE(reply.websocket);
    // Every field is checked, so a 404 that still carried an asset's type, cache flag or bytes
    // would fail.
    if (!path) {
        EXPECT_EQ(reply.status, 404U);
        EXPECT_TRUE(reply.content_type.empty());
        EXPECT_FALSE(reply.immutable);
        EXPECT_TRUE(reply.body.empty());
        return;
    }
    // The expected values come from the asset table itself, so this proves that the route picked
    // the right entry, not that the entry is right. The table's types and flags are compared with
    // literals in the first test.
    const WebAsset& served = asset(*path);
    EXPECT_EQ(reply.status, 200U);
    EXPECT_EQ(reply.content_type, served.content_type);
    EXPECT_EQ(reply.immutable, served.immutable);
    EXPECT_EQ(reply.body.data(), served.body.data());
    EXPECT_EQ(reply.body.size(), served.body.size());
}

TEST(WebRoutes, EveryAssetHasItsExactContentTypeAndCacheFlag)
{
    struct Row
    {
        std::string_view path;
        std::string_view content_type;
        bool immutable;
    };
    // The rows stand in the order of web_assets(), because the two are compared by index. An asset
    // that is added or moved needs the same change here. The page at "/" is the one row not marked
    // immutable.
    const std::vector<Row> expected{
        {"/", "text/html", false},
        {"/fonts/RedHatDisplay-400.ttf", kFontType, true},
        {"/fonts/RedHatDisplay-500.ttf", kFontType, true},
        {"/fonts/RedHatDisplay-600.ttf", kFontType, true},
        {"/fonts/RedHatDisplay-700.ttf", kFontType, true},
        {"/fonts/RedHatDisplay-800.ttf", kFontType, true},
        {"/lib/msgpack.min.js", "application/javascript; charset=utf-8", true},
        {"/favicon.ico", "image/x-icon", true},
        {"/favicon.png", kPngType, true},
        {"/logo.png", kPngType, true},
    };
    const auto assets = web_assets();
    // Has to stop the test on a mismatch, since the loop indexes the assets by the positions of
    // the expected rows.
    ASSERT_EQ(assets.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(std::string(expected[i].path));
        EXPECT_EQ(assets[i].path, expected[i].path);
        EXPECT_EQ(assets[i].content_type, expected[i].content_type);
        EXPECT_EQ(assets[i].immutable, expected[i].immutable);
        EXPECT_FALSE(assets[i].body.empty());
        // Served as they are, by any method, with a query or (but for "/") one trailing slash.
        const std::string path(expected[i].path);
        expect_reply(route(http::verb::get, path), path, "GET " + path);
        expect_reply(route(http::verb::head, path), path, "HEAD " + path);
        // The query holds a "/" of its own, so a route that split the target into segments before
        // cutting the query off would miss the asset.
        expect_reply(route(http::verb::get, path + "?v=2&x=/y"), path, "GET " + path + "?v=2&x=/y");
        // For the page the extra slash would make "//", which the next test expects to be a 404.
        if (path != "/") {
            expect_reply(route(http::verb::get, path + "/"), path, "GET " + path + "/");
        }
    }
}

TEST(WebRoutes, MatchesRawSegmentsWithOneTrailingSlashAndAnswersAnyMethod)
{
    struct Case
    {
        http::verb method;
        std::string_view target;
        std::optional<std::string_view> served; // nullopt: 404
    };
    const auto get = http::verb::get;
    const std::vector<Case> cases{
        {get, "/?x=1", "/"},
        {get, "/?", "/"},
        {get, "//", std::nullopt},
        {get, "//?x=1", std::nullopt},
        {get, "/index.html", std::nullopt},
        {http::verb::post, "/favicon.png", "/favicon.png"},
        {http::verb::delete_, "/logo.png", "/logo.png"},
        {http::verb::options, "/lib/msgpack.min.js", "/lib/msgpack.min.js"},
        {get, "/fonts/RedHatDisplay-900.ttf", std::nullopt},
        {get, "/fonts/RedHatDisplay-400Regular.ttf", std::nullopt},
        {get, "/lib/msgpack.min.js.map", std::nullopt},
        {get, "/lib/msgpack.js", std::nullopt},
        {get, "/fonts/RedHatDisplay-400.ttf/x", std::nullopt},
        {get, "/fonts/RedHatDisplay-400.ttf//", std::nullopt},
        {get, "/fonts/RedHatDisplay-400.ttf/", "/fonts/RedHatDisplay-400.ttf"},
        {get, "/fonts//RedHatDisplay-400.ttf", std::nullopt},
        {get, "/fonts/", std::nullopt},
        {get, "/fonts", std::nullopt},
        {get, "/lib/", std::nullopt},
        {get, "/lib", std::nullopt},
        {get, "/RedHatDisplay-400.ttf", std::nullopt},
        {get, "/favicon.ico/", "/favicon.ico"},
        {get, "/favicon.ico//", std::nullopt},
        {get, "/favicon.ico/x", std::nullopt},
        {get, "/favicon.ico?x=1/", "/favicon.ico"},
        {get, "/FAVICON.ICO", std::nullopt},
        {get, "/Favicon.png", std::nullopt},
        {get, "/lib/msgpack%2Emin.js", std::nullopt},
        {get, "/%66avicon.ico", std::nullopt},
        {get, "/favicon.ico%2F", std::nullopt},
        {get, "/favicon.ico#x", std::nullopt},
        {get, "/./favicon.ico", std::nullopt},
        {get, "/fonts/../favicon.ico", std::nullopt},
        // The absolute form a proxy-minded client may send: the path after the authority.
        {get, "http://rig:8080/favicon.png", "/favicon.png"},
        {get, "https://rig/fonts/RedHatDisplay-700.ttf?v=1", "/fonts/RedHatDisplay-700.ttf"},
        {get, "https://rig:8080", "/"},
        {get, "https://rig:8080?x=/logo.png", "/"},
        {get, "https://rig//", std::nullopt},
        // Targets that name no path: the asterisk and authority forms, a missing leading "/".
        {http::verb::options, "*", std::nullopt},
        {http::verb::connect, "rig:8080", std::nullopt},
        {get, "favicon.ico", std::nullopt},
        {get, "", std::nullopt},
        {get, "://rig/favicon.ico", std::nullopt},
        {get, "ht tp://rig/favicon.ico", std::nullopt},
    };
    for (const Case& c : cases) {
        // The target is quoted so that the row with an empty one still shows up in a failure
        // message.
        expect_reply(route(c.method, c.target), c.served,
                     std::string(http::to_string(c.method)) + " '" + std::string(c.target) + "'");
    }
}

TEST(WebRoutes, WebSocketUpgradeChecksRunInOrderAndTheirFailureBeatsTheNotFound)
{
    using Headers = std::vector<std::pair<http::field, std::string_view>>;
    // The base that most rows change by one header, so that a rejection can be put down to that
    // header alone.
    const Headers valid{{http::field::connection, "Upgrade"},
                        {http::field::upgrade, "websocket"},
                        {http::field::sec_websocket_version, "13"},
                        {http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ=="}};
    // `valid` without one header, or with one header's value replaced.
    const auto without = [&](http::field name) {
        Headers h;
        std::copy_if(valid.begin(), valid.end(), std::back_inserter(h),
                     [&](const auto& f) { return f.first != name; });
        return h;
    };
    const auto with = [&](http::field name, std::string_view value) {
        // The old field is taken out first, so the request never holds two of that name. The
        // replacement goes to the end of the list, which means that header order also varies
        // between rows.
        Headers h = without(name);
        h.emplace_back(name, value);
        return h;
    };
    struct Case
    {
        std::string what;
        http::verb method;
        std::string_view target;
        Headers headers;
        unsigned status;
        std::string_view body; // empty for the upgrade
    };
    constexpr std::string_view kNoUpgrade = "Connection header did not include 'upgrade'";
    const auto get = http::verb::get;
    // Some rows pin the order of the checks. A POST without headers gets 405, so the method is
    // judged before the headers. A GET without headers is told about "connection", so that comes
    // before the other fields, and a request lacking both upgrade and key is told about the
    // upgrade. Connection is matched by whole token in any case: "keep-alive, Upgrade" passes and
    // "upgraded" does not. The key "x" passes, so its form is not judged.
    const std::vector<Case> cases{
        {"valid", get, "/ws", valid, 101, ""},
        {"further segments", get, "/ws/anything", valid, 101, ""},
        {"query", get, "/ws?x=1", valid, 101, ""},
        {"token list in mixed case", get, "/ws", with(http::field::connection, "keep-alive, Upgrade"), 101,
         ""},
        {"upgrade in mixed case", get, "/ws", with(http::field::upgrade, "WebSocket"), 101, ""},
        {"any key", get, "/ws", with(http::field::sec_websocket_key, "x"), 101, ""},
        {"POST, even without headers", http::verb::post, "/ws", {}, 405, "HTTP method not allowed"},
        {"HEAD", http::verb::head, "/ws/x", valid, 405, "HTTP method not allowed"},
        {"no connection", get, "/ws", {}, 400, "Invalid request header \"connection\""},
        {"keep-alive only (a browser tab)", get, "/ws", with(http::field::connection, "keep-alive"), 400,
         kNoUpgrade},
        {"upgrade inside a token", get, "/ws", with(http::field::connection, "upgraded"), 400, kNoUpgrade},
        {"byte outside visible ASCII", get, "/ws", with(http::field::connection, "upgrade, \x7f"), 400,
         kNoUpgrade},
        {"no upgrade", get, "/ws", without(http::field::upgrade), 400, "Missing request header \"upgrade\""},
        {"upgrade h2c", get, "/ws", with(http::field::upgrade, "h2c"), 400,
         "Invalid request header \"upgrade\""},
        {"no version", get, "/ws", without(http::field::sec_websocket_version), 400,
         "Missing request header \"sec-websocket-version\""},
        {"version 8", get, "/ws", with(http::field::sec_websocket_version, "8"), 400,
         "Invalid request header \"sec-websocket-version\""},
        {"no key", get, "/ws", without(http::field::sec_websocket_key), 400,
         "Invalid request header \"sec-websocket-key\""},
        // The first failing check is the one reported.
        {"no upgrade and no key", get, "/ws",
         Headers{{http::field::connection, "upgrade"}, {http::field::sec_websocket_version, "13"}}, 400,
         "Missing request header \"upgrade\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        http::request_header<> request;
        request.method(c.method);
        request.target(c.target);
        request.version(11);
        for (const auto& [name, value] : c.headers) {
            // insert adds a field and keeps earlier ones of the same name, so the request carries
            // exactly the headers of the row.
            request.insert(name, value);
        }
        const WebReply reply = route_web_request(request);
        EXPECT_EQ(reply.status, c.status);
        // The flag must agree with the status both ways: set for 101, clear for each refusal. A
        // refusal also carries its reason as plain text, while the upgrade has neither body nor
        // type.
        EXPECT_EQ(reply.websocket, c.status == 101);
        EXPECT_EQ(text(reply.body), c.body);
        EXPECT_EQ(reply.content_type, c.status == 101 ? "" : "text/plain; charset=utf-8");
        EXPECT_FALSE(reply.immutable);
    }
}

// The width and height of a PNG file from its IHDR chunk, after checking the signature and that the
// image is 8-bit RGBA.
std::pair<std::uint32_t, std::uint32_t> png_size(Bytes png)
{
    constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes are the signature (8) and the whole IHDR chunk: length (4), type (4), data (13) and
    // checksum (4). The expectation alone would let the function go on, so the early return below
    // keeps the fixed offsets within the file.
    EXPECT_GE(png.size(), 33U);
    if (png.size() < 33) {
        return {0, 0};
    }
    EXPECT_TRUE(std::equal(std::begin(kSignature), std::end(kSignature), png.begin()));
    EXPECT_EQ(be32(png, 8), 13U);
    EXPECT_EQ(text(png.subspan(12, 4)), "IHDR");
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 6) << "colour type RGBA";
    // A chunk ends with its type, data and checksum, and IEND has no data, so its type starts 8
    // bytes before the end of the file. A truncated image fails here.
    EXPECT_EQ(text(png.last(8).first(4)), "IEND");
    return {be32(png, 16), be32(png, 20)};
}

TEST(WebAssets, PngImagesAreRgbaOfTheirSizes)
{
    EXPECT_EQ(png_size(asset("/favicon.png").body), std::make_pair(256U, 256U));
    EXPECT_EQ(png_size(asset("/logo.png").body), std::make_pair(1920U, 337U));
}

TEST(WebAssets, IconHoldsTheFaviconPngAndThreeBitmaps)
{
    const Bytes ico = asset("/favicon.ico").body;
    const Bytes png = asset("/favicon.png").body;
    // The 6-byte header and four 16-byte directory entries take 70 bytes. With those present, the
    // reads at fixed places in the directory are in range.
    ASSERT_GE(ico.size(), 6U + 4 * 16);
    EXPECT_EQ(le16(ico, 0), 0U);
    EXPECT_EQ(le16(ico, 2), 1U) << "type icon";
    ASSERT_EQ(le16(ico, 4), 4U);
    const std::uint32_t sides[] = {256, 48, 32, 16};
    std::size_t next = 6 + 4 * 16; // the images follow the directory, in its order, with no gap
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(sides[i]);
        const std::size_t entry = 6 + 16 * i;
        const std::uint32_t side = sides[i];
        // The directory keeps each side in one byte, which cannot hold 256, so the format writes
        // that size as 0.
        EXPECT_EQ(ico[entry], side == 256 ? 0 : side);
        EXPECT_EQ(ico[entry + 1], side == 256 ? 0 : side);
        EXPECT_EQ(le16(ico, entry + 4), 1U) << "planes";
        EXPECT_EQ(le16(ico, entry + 6), 32U) << "bits per pixel";
        const std::uint32_t size = le32(ico, entry + 8);
        const std::uint32_t offset = le32(ico, entry + 12);
        // The first image must start at 70 and each later one where the previous ended. This and
        // the next check have to stop the test, because subspan requires a range inside the file.
        // The sum is made in size_t so that a large size does not wrap at 32 bits.
        ASSERT_EQ(offset, next);
        ASSERT_LE(std::size_t{offset} + size, ico.size());
        const Bytes image = ico.subspan(offset, size);
        next = offset + size;
        if (side == 256) {
            EXPECT_TRUE(std::ranges::equal(image, png)) << "the 256 image is favicon.png byte for byte";
            continue;
        }
        // BITMAPINFOHEADER with the doubled height, BGRA rows, then the 1-bit mask in 4-byte rows.
        const std::uint32_t mask_row = (side + 31) / 32 * 4;
        // A mask row is one bit per pixel, rounded up to 4 bytes: side 48 gives (48 + 31) / 32 = 2
        // words, or 8 bytes. That image is then 40 + 9216 + 384 = 9640 bytes. The pixel subspan
        // below relies on this size.
        ASSERT_EQ(size, 40 + side * side * 4 + mask_row * side);
        EXPECT_EQ(le32(image, 0), 40U);
        EXPECT_EQ(le32(image, 4), side);
        // The height in an icon's bitmap header counts the colour rows and the mask rows together,
        // so side 48 is stored as 96.
        EXPECT_EQ(le32(image, 8), 2 * side);
        EXPECT_EQ(le16(image, 12), 1U);
        EXPECT_EQ(le16(image, 14), 32U);
        EXPECT_EQ(le32(image, 16), 0U) << "uncompressed";
        const Bytes pixels = image.subspan(40, side * side * 4);
        bool opaque_somewhere = false;
        // Pixels are stored as blue, green, red, alpha, so the alpha bytes are at 3, 7, 11 and so
        // on. One fully opaque pixel is enough.
        for (std::size_t p = 3; p < pixels.size(); p += 4) {
            opaque_somewhere = opaque_somewhere || pixels[p] == 255;
        }
        EXPECT_TRUE(opaque_somewhere) << "an image, not a blank square";
    }
    // After the last image the running offset must be the file's end, so trailing bytes fail too.
    EXPECT_EQ(next, ico.size());
}

// The family a TrueType font names: its typographic family (name 16) where it has one, else its
// family (name 1), from the Windows Unicode records.
std::string font_family(Bytes font)
{
    // The table count is at byte 4 of the font header, which is 12 bytes long and followed by
    // 16-byte table records.
    const std::uint16_t tables = be16(font, 4);
    std::string family, typographic;
    for (std::size_t t = 0; t < tables; ++t) {
        const std::size_t record = 12 + 16 * t;
        if (record + 16 > font.size() || text(font.subspan(record, 4)) != "name") {
            continue;
        }
        // A record holds tag, checksum, offset and length, so the offset is 8 bytes in and counts
        // from the start of the file. The string area's offset, read below, counts from the start
        // of the name table instead.
        const std::size_t table = be32(font, record + 8);
        const std::size_t count = be16(font, table + 2);
        const std::size_t strings = table + be16(font, table + 4);
        for (std::size_t n = 0; n < count; ++n) {
            const std::size_t at = table + 6 + 12 * n;
            const std::uint16_t platform = be16(font, at), encoding = be16(font, at + 2),
                                id = be16(font, at + 6);
            // Platform 3 with encoding 1 is Windows Unicode, whose strings are big-endian UTF-16.
            // The language is not looked at, so with several matching records of one id the last
            // one wins.
            if (platform != 3 || encoding != 1 || (id != 1 && id != 16)) {
                continue;
            }
            std::string name;
            const std::size_t length = be16(font, at + 8), offset = strings + be16(font, at + 10);
            // Steps through two-byte units and keeps the low byte of each: "Red Hat Display" is 15
            // characters in 30 bytes. The bounds drop an odd last byte and stop at the end of the
            // file.
            for (std::size_t c = 0; c + 1 < length && offset + c + 1 < font.size(); c += 2) {
                name += static_cast<char>(be16(font, offset + c)); // ASCII names only
            }
            (id == 16 ? typographic : family) = name;
        }
    }
    // The typographic name is preferred because name 1 may include the weight for faces beyond
    // regular and bold. With neither record the result is empty, which fails the caller's
    // comparison.
    return typographic.empty() ? family : typographic;
}

TEST(WebAssets, FontsAreTrueTypeOfTheRedHatDisplayFamily)
{
    for (const char* weight : {"400", "500", "600", "700", "800"}) {
        const std::string path = std::string("/fonts/RedHatDisplay-") + weight + ".ttf";
        SCOPED_TRACE(path);
        const Bytes font = asset(path).body;
        ASSERT_GT(font.size(), 12U);
        EXPECT_EQ(be32(font, 0), 0x00010000U) << "sfnt version of TrueType outlines";
        EXPECT_EQ(font_family(font), "Red Hat Display");
    }
}

TEST(WebAssets, ScriptDefinesMessagePackAndEndsWithItsSourceMapComment)
{
    const std::string_view script = text(asset("/lib/msgpack.min.js").body);
    EXPECT_NE(script.find(".MessagePack="), std::string_view::npos);
    // If the script had no line feed, find_last_of would give npos, and npos + 1 wraps to 0, so
    // the whole script would count as the last line. A line feed at the very end would leave this
    // empty and fail.
    const std::string_view last_line = script.substr(script.find_last_of('\n') + 1);
    EXPECT_EQ(last_line, "//# sourceMappingURL=msgpack.min.js.map");
}

// The seven-segment face travels inside the page: the build wrote a TrueType file (its first four bytes
// 00 01 00 00 are "AAEAAA" in base64) in place of the source's token, declared to stay invisible until
// loaded.
TEST(WebAssets, PageCarriesTheSevenSegmentFaceAsABase64DataUrl)
{
    const std::string_view page = text(asset("/").body);
    // No placeholder starting with this prefix may be left in the page.
    EXPECT_EQ(page.find("@QM_"), std::string_view::npos);
    const std::string_view face =
        R"(@font-face { font-family: "7-Segment"; font-display: block; src: url("data:font/ttf;base64,)";
    const std::size_t at = page.find(face);
    ASSERT_NE(at, std::string_view::npos);
    // The searched text ends right after "base64,", so the data starts here and runs to the
    // closing quote of the URL.
    const std::size_t from = at + face.size();
    const std::size_t end = page.find('"', from);
    ASSERT_NE(end, std::string_view::npos);
    const std::string_view encoded = page.substr(from, end - from);
    EXPECT_TRUE(encoded.starts_with("AAEAAA"));
    EXPECT_GT(encoded.size(), 4000U);
    // Base64 writes each 3 bytes as 4 characters and pads the last group with "=", so any other
    // length means cut or damaged data.
    EXPECT_EQ(encoded.size() % 4, 0U);
    EXPECT_TRUE(std::all_of(encoded.begin(), encoded.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/' || c == '=';
    }));
}

TEST(WebAssets, PageIsUtf8HtmlNamedAfterTheProgramEndingInALineFeed)
{
    const std::string_view page = text(asset("/").body);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(page.find("<title>Quillmarsh Viewer</title>"), std::string_view::npos);
    EXPECT_TRUE(page.ends_with("</html>\n"));
    // UTF-8: every lead byte is followed by its continuation bytes.
    for (std::size_t i = 0; i < page.size();) {
        const auto lead = static_cast<unsigned char>(page[i]);
        // Leads from 0x80 to 0xc1 get 0 and fail: up to 0xbf they are continuation bytes, and 0xc0
        // and 0xc1 could only start overlong forms. The zero must stop the test, or the loop would
        // never advance.
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xf0 ? 4
                                   : lead >= 0xe0 ? 3
                                   : lead >= 0xc2 ? 2
                                                  : 0;
        ASSERT_NE(length, 0U) << "byte " << i;
        ASSERT_LE(i + length, page.size());
        for (std::size_t c = 1; c < length; ++c) {
            // The mask keeps the top two bits, which are 10 in a continuation byte: 0xa9 passes
            // and 0x41 does not. The length check above keeps the index inside the page.
            ASSERT_EQ(static_cast<unsigned char>(page[i + c]) & 0xc0, 0x80) << "byte " << i + c;
        }
        i += length;
    }
}

} // namespace
} // namespace qm::web
