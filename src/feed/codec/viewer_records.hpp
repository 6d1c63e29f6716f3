// Records exchanged with web viewer browsers and with the sharing service.
#pragma once

#include "feed/codec/brv_records.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qm::feed {

// The next cue; type text "cue" for both the web viewer and the sharing service.
struct CueCountdown
{
    std::string name;
    std::uint32_t time = 0; // whole seconds, or quarter beats when `beat`, plus one
    bool beat = false;
};

// First frame of a web viewer connection and the sharing service's mode packet; type text "mode".
struct ViewerMode
{
    std::uint8_t mode = 0; // 0 Big Display, 1 Deck Grid
};

// The live timecode for the web viewer; type text "timecode".
struct WebTimecode
{
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t frame = 0;
};

// The sharing client's live timecode; type text "timecode": the web viewer's fields, then its own.
struct SklaneTimecode : WebTimecode
{
    std::uint32_t ts23 = 0;
    float fps = 0.0f;
};

// One deck's state for the web viewer; type text "deck".
struct WebDeckStatus
{
    std::uint8_t deck = 0; // 1 to 6
    std::string title;
    double elapsed = 0.0;
    double remaining = 0.0;
    WebTimecode timecode;
};

// One deck's state for the sharing service; type text "deck".
struct SklaneDeckStatus
{
    std::uint8_t deck = 0;
    std::string title;
    double elapsed = 0.0;
    double remaining = 0.0;
    SklaneTimecode timecode;
};

// The live deck's track; type text "track".
struct SklaneTrack
{
    std::string title;
    std::string artist;
};

// The sharing client's on-air message; type text "onair".
struct SklaneLevels
{
    std::uint32_t session = 0;
    std::uint32_t seq = 0;
    std::vector<std::uint8_t> levels;
};

struct AnnouncedWaveform
{
    std::uint8_t deck = 0;
    std::string md5;
    std::string rev;
    std::uint32_t size = 0;
    double px_per_s = 0.0;
};

// The waveforms the sharing client can upload; type text "waveforms".
struct WaveformAnnounce
{
    std::vector<AnnouncedWaveform> decks;
};

// A record from the sharing service: `type` says what `data` holds ("nodes": SklaneNodesInner).
struct SklaneServerEnvelope
{
    std::string type;
    Bytes data;

    bool operator==(const SklaneServerEnvelope&) const = default;
};

struct SklaneNode
{
    std::string id;
    std::string ipv4;
    std::string az;
    bool self = false;

    bool operator==(const SklaneNode&) const = default;
};

struct SklaneNodesInner
{
    std::vector<SklaneNode> nodes;

    bool operator==(const SklaneNodesInner&) const = default;
};

} // namespace qm::feed
