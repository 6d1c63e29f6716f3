// The Traktor NML playlist import: the first playlist of the file's tree, looked up in its collection,
// as a setlist.
#pragma once

#include "project/nml/nml_records.hpp"
#include "project/setlist.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace qm::project {

namespace nml {

// Larger files are refused before they are read.
inline constexpr std::size_t kMaxNmlFileBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxPlaylistEntries = 200;

// Collection key to collection entry; the entries stay in the RawNml read, which outlives the map.
using CollectionMap = std::unordered_map<std::string, const RawEntry*>;

// VOLUME + DIR + FILE of the entry's LOCATION, nothing between; what is absent gives the empty text.
std::string collection_key(const RawEntry& entry);
// Every entry under its key, in document order, so the last of equal keys wins. Sized up front.
CollectionMap make_collection_map(const std::vector<RawEntry>& entries);

// A playlist entry: resolved (the collection entry) or not (`entry` null, the key that matched none).
struct ResolvedNmlEntry
{
    const RawEntry* entry = nullptr;
    std::string unresolved_key;
};

// A folder with its children in document order, or a playlist with its entries in playlist order.
struct ResolvedNmlNode
{
    bool playlist = false;
    std::vector<ResolvedNmlNode> children;
    std::vector<ResolvedNmlEntry> entries;
};

// A node of TYPE exactly "PLAYLIST" becomes a playlist (entries without a key dropped, its subnodes not
// visited); any other node a folder of its resolved SUBNODES. Thread-safe: yes.
ResolvedNmlNode resolve_nml_playlist_nodes(const RawNode& node, const CollectionMap& collection);
// The entries of the first playlist, depth-first in document order (an empty playlist counts); null
// when the tree holds none. Thread-safe: yes.
const std::vector<ResolvedNmlEntry>* find_first_nml_playlist(const ResolvedNmlNode& node);

// The file's document: at most kMaxNmlFileBytes of valid UTF-8 (a leading byte-order mark dropped),
// read by read_nml_document; an attribute value past kMaxNmlAttributeBytes ends the reading of the file
// where it shows. Errors: the reason, for a DEBUG line. Thread-safe: yes.
Result<RawNml> read_nml_file(const std::filesystem::path& path);

// The setlist a document gives: its first playlist's titles at offset 0, duplicates and empty titles
// kept. Errors: "No playlist found in NML file", "Playlist has too many entries (N), maximum allowed
// is 200". Thread-safe: yes.
Result<Setlist> setlist_of_nml(const RawNml& document);

} // namespace nml

// The first playlist of the NML file as a setlist. Errors: "Failed to parse NML file" for every fault
// of the file and its XML (the reason goes to a DEBUG line), then those of nml::setlist_of_nml.
// Thread-safe: yes.
Result<Setlist> read_nml_playlist(const std::filesystem::path& path);

} // namespace qm::project
