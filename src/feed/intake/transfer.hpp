// Reassembly of chunked waveform, cue and beat-grid transfers: buffers, restart rules and limits.
#pragma once

#include "feed/codec/brv_records.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm::feed {

enum class TransferType
{
    waveform,
    cues,
    beatgrid
};

// "waveform", "cues" or "beatgrid": the Type text of the data packet and the word of log texts.
std::string_view transfer_type_name(TransferType type);

// The transfer type of a data packet's Type (exact lower-case text); none for other types.
std::optional<TransferType> transfer_type_of(std::string_view packet_type);

using TransferClock = std::chrono::steady_clock;

struct TransferChunk
{
    std::uint32_t order = 0;
    Bytes data;
};

// What one stored chunk costs besides its bytes (its slot in `chunks` and its node in `orders`), so
// that a flood of empty chunks counts against the byte limit too.
inline constexpr std::uint64_t kTransferChunkOverhead = sizeof(TransferChunk) + 48;

struct TransferBuffer
{
    std::vector<TransferChunk> chunks; // in arrival order
    TransferClock::time_point started; // creation or last restart
    std::set<std::uint32_t> orders;    // the Order values of `chunks`
    std::uint64_t total = 0;           // announced payload length in bytes
    std::uint64_t received = 0;        // sum of the chunk lengths
    std::uint64_t held = 0;            // memory held: `received` plus the per-chunk overhead
    std::uint32_t total_packets = 0;   // 0 = not announced
};

// Stores one chunk. A chunk whose Order is stored with other bytes, or whose Total (or a non-zero
// TotalPackets) differs from the buffer's, starts the transfer over with itself; a chunk repeated
// with the same bytes is ignored.
void add_chunk(TransferBuffer& buffer, std::uint64_t total, std::uint32_t total_packets, std::uint32_t order,
               Bytes data, TransferClock::time_point now);

// With TotalPackets announced: that many distinct Orders. Without: Orders exactly 0 to n-1 and
// the received bytes equal Total.
bool is_complete(const TransferBuffer& buffer);

// The chunks' bytes in Order order, sized from what was received (never from the announced Total).
Bytes assemble(TransferBuffer&& buffer);

// Bounds on what open transfers of one type may hold, so a sender cannot pin memory.
struct TransferLimits
{
    std::size_t max_open = 32;
    std::uint64_t max_buffered_bytes = 64ull << 20; // chunk bytes plus kTransferChunkOverhead each
    std::chrono::seconds max_age{30};
};

// The open transfers of one type, keyed by the chunk's Hash in hexadecimal. Owned by one listener
// run. Thread-safe: no.
class TransferTable
{
  public:
    TransferTable(TransferType type, TransferLimits limits = {});

    // Purges transfers 30 seconds old or older, stores the chunk, and returns the assembled
    // payload when it completes its transfer (which then leaves the table).
    std::optional<Bytes> add(BrvDataPacket packet, TransferClock::time_point now);

    // Removes every transfer whose age is at least the limit's max_age.
    void purge(TransferClock::time_point now);

    std::size_t size() const { return buffers_.size(); }
    // The memory the open transfers hold, per-chunk overhead included.
    std::uint64_t buffered_bytes() const;
    const TransferBuffer* find(const std::string& transfer_key) const;

  private:
    // Drops the oldest transfer other than `except`; false when there is none.
    bool drop_oldest(const std::string& except);
    void warn_limit_once();

    TransferType type_;
    TransferLimits limits_;
    std::unordered_map<std::string, TransferBuffer> buffers_;
    bool limit_logged_ = false;
};

} // namespace qm::feed
