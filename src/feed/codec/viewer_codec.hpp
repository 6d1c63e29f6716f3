// Encoders of the web viewer and sharing-service records, and decoders of the service's replies.
#pragma once

#include "feed/codec/viewer_records.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace qm::feed {

// Each encoder returns the record as a MessagePack map with its keys in a fixed order; the only
// failure is a buffer that cannot grow. Thread-safe: yes (pure functions).
Result<Bytes> encode_sklane_cue(const CueCountdown& cue);
Result<Bytes> encode_web_deck_status(const WebDeckStatus& status);
Result<Bytes> encode_ws_mode(const ViewerMode& mode);
Result<Bytes> encode_web_timecode(const WebTimecode& timecode);
Result<Bytes> encode_sklane_timecode(const SklaneTimecode& timecode);
Result<Bytes> encode_sklane_deck_status(const SklaneDeckStatus& status);
Result<Bytes> encode_sklane_track(const SklaneTrack& track);
Result<Bytes> encode_sklane_levels(const SklaneLevels& levels);
Result<Bytes> encode_waveform_announce(const WaveformAnnounce& announce);

// Decoders by the feed's reading rules (map by name or position, array, bin as bytes).
// Thread-safe: yes.
Result<SklaneServerEnvelope> decode_sklane_server_envelope(std::span<const std::uint8_t> input);
Result<SklaneNodesInner> decode_sklane_nodes_inner(std::span<const std::uint8_t> input);
// A bare list of nodes.
Result<std::vector<SklaneNode>> decode_sklane_node(std::span<const std::uint8_t> input);

} // namespace qm::feed
