// The records a Traktor NML document is read into: the root, the collection with its entries and the
// playlist tree. Plain data; an absent attribute or element is an empty optional (or an empty list).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::project::nml {

// INFO of a collection entry.
struct RawInfo
{
    std::optional<std::uint32_t> bitrate;
    std::optional<std::string> genre;
    std::optional<std::string> comment;
    std::optional<std::string> key;
    std::optional<std::uint32_t> playtime;
    std::optional<double> playtime_float;
    std::optional<std::string> import_date;
    std::optional<std::string> release_date;
    std::optional<std::string> flags;
    std::optional<std::uint64_t> filesize;
    std::optional<std::string> coverartid;
    std::optional<std::uint32_t> ranking;
};

// TEMPO of a collection entry.
struct RawTempo
{
    std::optional<double> bpm;
    std::optional<double> bpm_quality;
};

// One CUE_V2 of a collection entry.
struct RawCue
{
    std::optional<std::string> name;
    std::optional<std::int32_t> displ_order;
    std::optional<std::int32_t> type;
    std::optional<double> start;
    std::optional<double> len;
    std::optional<std::int32_t> repeats;
    std::optional<std::int32_t> hotcue;
};

struct RawLocation
{
    std::optional<std::string> dir;
    std::optional<std::string> file;
    std::optional<std::string> volume;
};

struct RawAlbum
{
    std::optional<std::string> title;
    std::optional<std::string> track;
};

struct RawMusicalKey
{
    std::optional<std::string> value;
};

// One track of the collection.
struct RawEntry
{
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> modified_date;
    std::optional<std::string> audio_id;
    std::optional<RawLocation> location;
    std::optional<RawAlbum> album;
    std::optional<RawInfo> info;
    std::optional<RawTempo> tempo;
    std::optional<RawMusicalKey> musical_key;
    std::vector<RawCue> cues;
};

struct RawCollection
{
    std::vector<RawEntry> entries;
};

struct RawPrimaryKey
{
    std::optional<std::string> key;
    std::optional<std::string> type;
};

// An ENTRY of a playlist: a reference to one track of the collection.
struct RawPlaylistEntry
{
    std::optional<RawPrimaryKey> primary_key;
};

struct RawPlaylist
{
    std::optional<std::string> uuid;
    std::vector<RawPlaylistEntry> entries;
};

struct RawNode;

struct RawSubnodes
{
    std::vector<RawNode> nodes;
};

// A folder or a playlist of the tree; both children are read whatever the type says.
struct RawNode
{
    std::optional<std::string> type;
    std::optional<std::string> name;
    std::optional<RawSubnodes> subnodes;
    std::optional<RawPlaylist> playlist;
};

struct RawPlaylists
{
    std::optional<RawNode> node;
};

// The document root, whatever its element's name.
struct RawNml
{
    std::optional<std::string> version;
    std::optional<RawCollection> collection;
    std::optional<RawPlaylists> playlists;
};

} // namespace qm::project::nml
