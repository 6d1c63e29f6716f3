// The release notes' scan and tidy pass.
#include "updater/notes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "updater/text.hpp"

namespace qm::updater {

namespace {

constexpr std::string_view kBullet = "\u2022";
// The ';' of an entity lies within this many bytes after its '&'.
constexpr std::size_t kEntityReach = 11;

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kEntities{{
    {"lt", "<"},
    {"gt", ">"},
    {"amp", "&"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", " "},
    {"ndash", "\u2013"},
    {"mdash", "\u2014"},
    {"lsquo", "\u2018"},
    {"rsquo", "\u2019"},
    {"ldquo", "\u201C"},
    {"rdquo", "\u201D"},
    {"hellip", "\u2026"},
}};

// An ASCII character the scan appends unchanged: not white space, '<' or '&'.
bool is_plain_ascii(char c)
{
    return c > ' ' && c < 0x7F && c != '<' && c != '&';
}

bool is_ascii_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "#" then decimal digits, or "#x"/"#X" then hexadecimal digits, an optional '+' before the digits; a
// Unicode scalar value.
std::optional<char32_t> character_reference(std::string_view name)
{
    name.remove_prefix(1); // '#'
    std::uint64_t base = 10;
    if (!name.empty() && (name.front() == 'x' || name.front() == 'X')) {
        base = 16;
        name.remove_prefix(1);
    }
    if (!name.empty() && name.front() == '+') {
        name.remove_prefix(1);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : name) {
        const int digit = base == 16 ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * base + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFF'FFFFu) {
            return std::nullopt;
        }
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

// The entity starting at the '&' at `at`: what it appends and the byte after its ';'.
std::optional<std::pair<std::string, std::size_t>> entity_at(std::string_view text, std::size_t at)
{
    const auto semicolon = text.substr(at + 1, kEntityReach).find(';');
    if (semicolon == std::string_view::npos || semicolon == 0) {
        return std::nullopt;
    }
    const auto name = text.substr(at + 1, semicolon);
    const std::size_t after = at + 1 + semicolon + 1;
    for (const auto& [entity, replacement] : kEntities) {
        if (name == entity) {
            return std::pair{std::string(replacement), after};
        }
    }
    if (name.front() == '#') {
        if (const auto code = character_reference(name)) {
            std::string out;
            append_utf8(out, *code);
            return std::pair{std::move(out), after};
        }
    }
    return std::nullopt;
}

// A tag's name: after every leading '/', the longest run of ASCII letters and digits, lower-cased.
std::string tag_name(std::string_view tag)
{
    std::size_t at = 0;
    while (at < tag.size() && tag[at] == '/') {
        ++at;
    }
    std::string name;
    while (at < tag.size() && is_ascii_alnum(tag[at])) {
        const char c = tag[at++];
        name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return name;
}

bool is_line_block(std::string_view name)
{
    static constexpr std::string_view kNames[] = {"p",  "br",  "ul",  "ol",        "tr",
                                                  "hr", "div", "pre", "blockquote"};
    for (const auto n : kNames) {
        if (name == n) {
            return true;
        }
    }
    return false;
}

bool is_heading(std::string_view name)
{
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool is_skipped_element(std::string_view name)
{
    return name == "head" || name == "title" || name == "style" || name == "script";
}

struct Tag
{
    std::string name;
    bool closing = false;
    bool comment = false;
    std::size_t resume = 0; // where the scan goes on; npos ends it
};

// The tag whose '<' is at `at`, or nothing when no '>' follows (the rest of the input is dropped).
std::optional<Tag> tag_at(std::string_view text, std::size_t at)
{
    const auto close = text.find('>', at + 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    const auto body = text.substr(at + 1, close - at - 1);
    Tag tag;
    tag.resume = close + 1;
    if (body.size() > 2 && body.starts_with("!--")) {
        tag.comment = true;
        if (!body.ends_with("--")) {
            const auto end = text.find("-->", close + 1);
            tag.resume = end == std::string_view::npos ? std::string_view::npos : end + 3;
        }
        return tag;
    }
    tag.closing = body.starts_with('/');
    tag.name = tag_name(body);
    return tag;
}

class Scan
{
  public:
    std::string run(std::string_view text)
    {
        std::size_t at = 0;
        while (at < text.size()) {
            if (!skipping_.empty()) {
                at = text.find('<', at);
                if (at == std::string_view::npos) {
                    break;
                }
            }
            const char c = text[at];
            if (c == '<') {
                const auto tag = tag_at(text, at);
                if (!tag || tag->resume == std::string_view::npos) {
                    break;
                }
                on_tag(*tag);
                at = tag->resume;
                continue;
            }
            if (c == '&') {
                if (auto entity = entity_at(text, at)) {
                    out_ += entity->first;
                    at = entity->second;
                    continue;
                }
                out_.push_back('&');
                ++at;
                continue;
            }
            if (is_plain_ascii(c)) {
                // A run of characters that are appended as they are, in one go.
                std::size_t end = at + 1;
                while (end < text.size() && is_plain_ascii(text[end])) {
                    ++end;
                }
                out_.append(text.substr(at, end - at));
                at = end;
                continue;
            }
            const auto decoded = decode_utf8_char(text, at);
            if (is_unicode_space(decoded.code)) {
                if (!out_.empty() && out_.back() != ' ' && out_.back() != '\n') {
                    out_.push_back(' ');
                }
            } else {
                out_.append(text.substr(at, decoded.size));
            }
            at += decoded.size;
        }
        return std::move(out_);
    }

  private:
    void on_tag(const Tag& tag)
    {
        if (tag.comment) {
            return;
        }
        if (!skipping_.empty()) {
            if (tag.closing && tag.name == skipping_) {
                skipping_.clear();
            }
            return;
        }
        if (is_line_block(tag.name)) {
            out_.push_back('\n');
        } else if (tag.name == "li") {
            out_.push_back('\n');
            if (!tag.closing) {
                out_ += kBullet;
                out_.push_back(' ');
            }
        } else if (is_heading(tag.name)) {
            out_ += "\n\n";
        } else if (!tag.closing && is_skipped_element(tag.name)) {
            skipping_ = tag.name;
        }
    }

    std::string out_;
    std::string skipping_; // the element whose content is skipped; empty in normal mode
};

// Trims every line and joins the non-empty ones: one line break, or a blank line where empty lines lay
// between them, a bullet line always after a single line break.
std::string tidy(std::string_view scanned)
{
    std::string out;
    bool blank_before = false;
    std::size_t at = 0;
    while (at <= scanned.size()) {
        auto end = scanned.find('\n', at);
        if (end == std::string_view::npos) {
            end = scanned.size();
        }
        auto line = scanned.substr(at, end - at);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        line = trim_unicode_space(line);
        at = end + 1;
        if (line.empty()) {
            blank_before = !out.empty();
            continue;
        }
        if (!out.empty()) {
            out += blank_before && !line.starts_with(kBullet) ? "\n\n" : "\n";
        }
        out += line;
        blank_before = false;
    }
    return out;
}

} // namespace

std::string release_notes_to_text(std::string_view html)
{
    return tidy(Scan{}.run(html));
}

} // namespace qm::updater
