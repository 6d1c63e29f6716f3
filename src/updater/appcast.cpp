// Reading the appcast: namespaces resolved over pugixml (which has none), items and the offer.
#include "updater/appcast.hpp"

#include <charconv>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "updater/text.hpp"
#include "updater/version.hpp"

namespace qm::updater {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// A resolved namespace: none, a URI, or a prefix that no ancestor binds (which matches nothing).
struct Namespace
{
    enum Kind
    {
        kNone,
        kUri,
        kUnbound
    } kind = kNone;
    std::string_view uri;
};

std::pair<std::string_view, std::string_view> split_qname(std::string_view name)
{
    const auto colon = name.find(':');
    if (colon == std::string_view::npos) {
        return {{}, name};
    }
    return {name.substr(0, colon), name.substr(colon + 1)};
}

// The binding of `prefix` (empty: the default namespace) on `element` or its nearest ancestor.
Namespace lookup(pugi::xml_node element, std::string_view prefix)
{
    if (prefix == "xml") {
        return {Namespace::kUri, kXmlNamespace};
    }
    const std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (auto node = element; node && node.type() == pugi::node_element; node = node.parent()) {
        if (const auto bound = node.attribute(attribute.c_str())) {
            const std::string_view uri = bound.value();
            if (uri.empty()) {
                return prefix.empty() ? Namespace{} : Namespace{Namespace::kUnbound, {}};
            }
            return {Namespace::kUri, uri};
        }
    }
    return prefix.empty() ? Namespace{} : Namespace{Namespace::kUnbound, {}};
}

Namespace element_namespace(pugi::xml_node element)
{
    return lookup(element, split_qname(element.name()).first);
}

std::string_view local_name(const char* name)
{
    return split_qname(name).second;
}

bool is_sparkle(const Namespace& ns)
{
    return ns.kind == Namespace::kUri && ns.uri == kSparkleNamespace;
}

enum class Want
{
    kNone,
    kSparkle
};

void append_text(pugi::xml_node node, std::string& out)
{
    for (auto child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            out += child.value();
        } else if (child.type() == pugi::node_element) {
            append_text(child, out);
        }
    }
}

// The first child element with this local name in the asked namespace: its text at any depth, trimmed;
// missing when that is empty.
std::optional<std::string> child_text(pugi::xml_node element, Want want, std::string_view name)
{
    for (auto child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || local_name(child.name()) != name) {
            continue;
        }
        const auto ns = element_namespace(child);
        if (want == Want::kNone ? ns.kind != Namespace::kNone : !is_sparkle(ns)) {
            continue;
        }
        std::string text;
        append_text(child, text);
        const auto trimmed = trim_unicode_space(text);
        if (trimmed.empty()) {
            return std::nullopt;
        }
        return std::string(trimmed);
    }
    return std::nullopt;
}

// The first attribute with this local name, whatever its prefix.
std::optional<std::string> plain_attribute(pugi::xml_node element, std::string_view name)
{
    for (auto attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        const auto [prefix, local] = split_qname(attribute.name());
        if (prefix != "xmlns" && local == name) {
            return std::string(attribute.value());
        }
    }
    return std::nullopt;
}

// An optional '+', then decimal digits only, within 64 bits; anything else gives 0 (no size).
std::uint64_t parse_length(std::string_view text)
{
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return 0;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

bool is_linux(std::string_view os)
{
    static constexpr std::string_view kLinux = "linux";
    if (os.size() != kLinux.size()) {
        return false;
    }
    for (std::size_t i = 0; i < os.size(); ++i) {
        const char c = os[i] >= 'A' && os[i] <= 'Z' ? static_cast<char>(os[i] - 'A' + 'a') : os[i];
        if (c != kLinux[i]) {
            return false;
        }
    }
    return true;
}

pugi::xml_node find_channel(pugi::xml_node node)
{
    for (auto child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        if (local_name(child.name()) == "channel") {
            return child;
        }
        if (auto found = find_channel(child)) {
            return found;
        }
    }
    return {};
}

std::optional<AppcastItem> read_item(pugi::xml_node item, const std::optional<std::string>& channel_link)
{
    pugi::xml_node enclosure;
    for (auto child = item.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || local_name(child.name()) != "enclosure") {
            continue;
        }
        const auto os = sparkle_attribute(child, "os");
        if (!os || is_linux(*os)) {
            enclosure = child;
            break;
        }
    }
    if (!enclosure) {
        return std::nullopt;
    }
    auto url = plain_attribute(enclosure, "url");
    if (!url) {
        return std::nullopt;
    }
    AppcastItem result;
    auto version = sparkle_attribute(enclosure, "version");
    if (!version) {
        version = child_text(item, Want::kSparkle, "version");
    }
    if (!version) {
        return std::nullopt;
    }
    result.version = std::move(*version);
    auto display = sparkle_attribute(enclosure, "shortVersionString");
    if (!display) {
        display = child_text(item, Want::kSparkle, "shortVersionString");
    }
    result.display_version = display ? std::move(*display) : result.version;
    result.title = child_text(item, Want::kNone, "title").value_or("");
    result.url = std::move(*url);
    result.length = parse_length(plain_attribute(enclosure, "length").value_or(""));
    result.ed_signature = sparkle_attribute(enclosure, "edSignature");
    result.release_notes_link = child_text(item, Want::kSparkle, "releaseNotesLink");
    result.description = child_text(item, Want::kNone, "description");
    result.link = child_text(item, Want::kNone, "link");
    if (!result.link) {
        result.link = channel_link;
    }
    return result;
}

} // namespace

std::optional<std::string> sparkle_attribute(const pugi::xml_node& element, std::string_view name)
{
    for (auto attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        const auto [prefix, local] = split_qname(attribute.name());
        if (prefix.empty() || prefix == "xmlns" || local != name) {
            continue;
        }
        if (is_sparkle(lookup(element, prefix))) {
            return std::string(attribute.value());
        }
    }
    return std::nullopt;
}

Result<std::vector<AppcastItem>> parse_appcast(std::string_view xml)
{
    pugi::xml_document document;
    const auto parsed = document.load_buffer(xml.data(), xml.size(),
                                             pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed) {
        return make_error(fmt::format("the update feed isn't valid XML: {} at offset {}",
                                      parsed.description(), parsed.offset));
    }
    for (auto node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_doctype) {
            return make_error("the update feed isn't valid XML: a document type declaration is not allowed");
        }
    }
    const auto channel = find_channel(document);
    if (!channel) {
        return make_error("the update feed has no <channel>");
    }
    const auto channel_link = child_text(channel, Want::kNone, "link");
    std::vector<AppcastItem> items;
    for (auto child = channel.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && local_name(child.name()) == "item") {
            if (auto item = read_item(child, channel_link)) {
                items.push_back(std::move(*item));
            }
        }
    }
    return items;
}

std::optional<AppcastItem> choose_offer(const std::vector<AppcastItem>& items, std::string_view app_version,
                                        const std::optional<std::string>& skipped_version)
{
    const AppcastItem* best = nullptr;
    for (const auto& item : items) {
        if (compare_versions(item.version, app_version) != VersionOrder::kGreater) {
            continue;
        }
        if (best == nullptr || compare_versions(best->version, item.version) != VersionOrder::kGreater) {
            best = &item;
        }
    }
    if (best == nullptr || (skipped_version && *skipped_version == best->version)) {
        return std::nullopt;
    }
    return *best;
}

} // namespace qm::updater
