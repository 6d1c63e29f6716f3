// Encoders of the web viewer and sharing-service records, and decoders of the service's replies.
#pragma once

#include "feed/codec/viewer_records.hpp"
#include "msgpack/result.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace qm::feed {

// Each encoder returns the record as a MessagePack map with its keys in a fixed order; the only
// failure is a buffer that cannot grow. Thread-safe: yes (pure functions).
msgpack::Result<Bytes> encode_sklane_cue(const CueCountdown& cue);
msgpack::Result<Bytes> encode_web_deck_status(const WebDeckStatus& status);
msgpack::Result<Bytes> encode_ws_mode(const ViewerMode& mode);
msgpack::Result<Bytes> encode_web_timecode(const WebTimecode& timecode);
msgpack::Result<Bytes> encode_sklane_timecode(const SklaneTimecode& timecode);
msgpack::Result<Bytes> encode_sklane_deck_status(const SklaneDeckStatus& status);
msgpack::Result<Bytes> encode_sklane_track(const SklaneTrack& track);
msgpack::Result<Bytes> encode_sklane_levels(const SklaneLevels& levels);
msgpack::Result<Bytes> encode_waveform_announce(const WaveformAnnounce& announce);

// Decoders by the feed's reading rules (map by name or position, array, bin as bytes).
// Thread-safe: yes.
msgpack::Result<SklaneServerEnvelope> decode_sklane_server_envelope(std::span<const std::uint8_t> input);
msgpack::Result<SklaneNodesInner> decode_sklane_nodes_inner(std::span<const std::uint8_t> input);
// A bare list of nodes.
msgpack::Result<std::vector<SklaneNode>> decode_sklane_node(std::span<const std::uint8_t> input);

} // namespace qm::feed
