// The NML playlist import: read, check and map the document, resolve its playlist tree against the
// collection, and make the first playlist a setlist.
#include "project/nml/nml_import.hpp"

#include "project/list_files.hpp"
#include "project/nml/nml_reader.hpp"
#include "util/utf8.hpp"

#include <spdlog/spdlog.h>

#include <span>

namespace qm::project {

namespace nml {

// Turns an NML file into a setlist holding the titles of its first playlist. read_nml_file checks
// the bytes and parses them; setlist_of_nml then indexes the collection by key, resolves the
// playlist tree against that index and searches the result. The index and the resolved tree point
// into the parsed document, which must outlive them, while the setlist gets copies of the titles.
// A key is volume, folder and file name joined without a separator, absent parts being empty, and
// a playlist's key must equal it exactly.
std::string collection_key(const RawEntry& entry)
{
    std::string key;
    if (entry.location) {
        key += entry.location->volume.value_or(std::string());
        key += entry.location->dir.value_or(std::string());
        key += entry.location->file.value_or(std::string());
    }
    return key;
}

// Of entries with the same key the last one stays; those without a location all share the empty
// key. The map stores addresses of the vector's elements, so the vector must not be changed or
// destroyed while the map is in use.
CollectionMap make_collection_map(const std::vector<RawEntry>& entries)
{
    CollectionMap map;
    map.reserve(entries.size());
    for (const RawEntry& entry : entries) {
        map.insert_or_assign(collection_key(entry), &entry);
    }
    return map;
}

ResolvedNmlNode resolve_nml_playlist_nodes(const RawNode& node, const CollectionMap& collection)
{
    ResolvedNmlNode resolved;
    if (node.type == "PLAYLIST") {
        resolved.playlist = true;
        // A playlist node without a body still counts as a playlist, with no entries.
        if (!node.playlist) {
            return resolved;
        }
        resolved.entries.reserve(node.playlist->entries.size());
        for (const RawPlaylistEntry& entry : node.playlist->entries) {
            if (!entry.primary_key || !entry.primary_key->key) {
                continue;
            }
            const std::string& key = *entry.primary_key->key;
            if (const auto found = collection.find(key); found != collection.end()) {
                resolved.entries.push_back({found->second, {}});
            } else {
                // A key missing from the collection keeps its place in the order, with the key in
                // place of the entry; only entries without a key are dropped.
                resolved.entries.push_back({nullptr, key});
            }
        }
        return resolved;
    }
    if (node.subnodes) {
        resolved.children.reserve(node.subnodes->nodes.size());
        for (const RawNode& child : node.subnodes->nodes) {
            resolved.children.push_back(resolve_nml_playlist_nodes(child, collection));
        }
    }
    return resolved;
}

// Searches depth first in document order: for a root holding folder A with playlist P, followed by
// playlist Q, it returns P. An empty playlist ends the search too, so null means there is none at
// all. The result points into the given tree.
const std::vector<ResolvedNmlEntry>* find_first_nml_playlist(const ResolvedNmlNode& node)
{
    if (node.playlist) {
        return &node.entries;
    }
    for (const ResolvedNmlNode& child : node.children) {
        if (const auto* found = find_first_nml_playlist(child)) {
            return found;
        }
    }
    return nullptr;
}

Result<Setlist> setlist_of_nml(const RawNml& document)
{
    static const std::vector<RawEntry> kNoEntries;
    // Both choices are existing const vectors, so the entries are passed by reference. A temporary
    // copy would be gone after this statement and leave the map's pointers dangling.
    const CollectionMap collection =
        make_collection_map(document.collection ? document.collection->entries : kNoEntries);
    const RawNode* root =
        document.playlists && document.playlists->node ? &*document.playlists->node : nullptr;
    const ResolvedNmlNode tree =
        root != nullptr ? resolve_nml_playlist_nodes(*root, collection) : ResolvedNmlNode{};
    const auto* entries = find_first_nml_playlist(tree);
    if (entries == nullptr) {
        return make_error("No playlist found in NML file");
    }
    if (entries->size() > kMaxPlaylistEntries) {
        return make_error("Playlist has too many entries (" + std::to_string(entries->size()) +
                          "), maximum allowed is " + std::to_string(kMaxPlaylistEntries));
    }
    std::vector<std::string> titles;
    titles.reserve(entries->size());
    for (const ResolvedNmlEntry& entry : *entries) {
        // An entry not found in the collection, or found without a title, becomes an empty title,
        // so later tracks keep their positions.
        titles.push_back(entry.entry != nullptr ? entry.entry->title.value_or(std::string()) : std::string());
    }
    // Straight into the entries, not through add_track: repeated and empty titles are all kept.
    Setlist setlist;
    std::vector<double> offsets(titles.size(), 0.0);
    setlist.replace_entries(std::move(titles), std::move(offsets));
    return setlist;
}

Result<RawNml> read_nml_file(const std::filesystem::path& path)
{
    // Watched as it arrives: a value past the attribute limit ends the read there, before the rest of
    // the file is in memory.
    AttributeLengthWatch watch;
    auto bytes = read_list_file(path, kMaxNmlFileBytes,
                                [&watch](std::string_view chunk) { return watch.feed(chunk); });
    if (!bytes) {
        return make_error(bytes.error());
    }
    std::string& text = *bytes;
    // A UTF-8 byte order mark is removed so that the parser starts at the markup itself.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    const auto utf8 = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (const auto fault = find_utf8_fault(utf8)) {
        return make_error(utf8_fault_text(*fault));
    }
    return read_nml_document(std::move(text));
}

} // namespace nml

Result<Setlist> read_nml_playlist(const std::filesystem::path& path)
{
    auto document = nml::read_nml_file(path);
    if (!document) {
        // The detailed reason goes to the debug log only, and the caller gets one general text.
        // Errors from setlist_of_nml below are passed on as they are.
        spdlog::debug("NML file {} not read: {}", path.string(), document.error());
        return make_error("Failed to parse NML file");
    }
    return nml::setlist_of_nml(*document);
}

} // namespace qm::project
