// Reassembly of chunked waveform, cue and beat-grid transfers: buffers, restart rules and limits.
#include "feed/intake/transfer.hpp"

#include "feed/intake/track_key.hpp"
#include "logging/net_log.hpp"

#include <algorithm>

namespace qm::feed {

using log::net_log;

// Groups incoming chunks by the hexadecimal text of their Hash and hands back the joined payload
// once a transfer is whole. TransferTable::add drives the steps: it purges expired buffers, makes
// room when a new one is needed, stores the chunk through add_chunk, then tests is_complete and
// calls assemble. A buffer's chunks, orders, received and held change together in add_chunk; the
// completeness test and the byte limit rely on them agreeing. Time comes from the caller's `now`;
// no clock is read here.
std::string_view transfer_type_name(TransferType type)
{
    switch (type) {
    case TransferType::waveform:
        return "waveform";
    case TransferType::cues:
        return "cues";
    case TransferType::beatgrid:
        return "beatgrid";
    }
    return "";
}

std::optional<TransferType> transfer_type_of(std::string_view packet_type)
{
    for (auto type : {TransferType::waveform, TransferType::cues, TransferType::beatgrid}) {
        if (packet_type == transfer_type_name(type)) {
            return type;
        }
    }
    return std::nullopt;
}

namespace {

// A packet count of 0 on either side matches any count, so only Total and two announced counts can
// tell transfers apart. A stored Order conflicts only if its bytes differ: with Order 2 held as
// AB, another AB passes and AC restarts the transfer.
bool conflicts(const TransferBuffer& buffer, std::uint64_t total, std::uint32_t total_packets,
               std::uint32_t order, const Bytes& data)
{
    const bool same_transfer = total == buffer.total && (total_packets == 0 || buffer.total_packets == 0 ||
                                                         total_packets == buffer.total_packets);
    if (!same_transfer) {
        return true;
    }
    if (!buffer.orders.contains(order)) {
        return false;
    }
    const auto stored = std::find_if(buffer.chunks.begin(), buffer.chunks.end(),
                                     [order](const TransferChunk& chunk) { return chunk.order == order; });
    return stored != buffer.chunks.end() && stored->data != data;
}

} // namespace

void add_chunk(TransferBuffer& buffer, std::uint64_t total, std::uint32_t total_packets, std::uint32_t order,
               Bytes data, TransferClock::time_point now)
{
    // Must come before the insert below: the reset empties `orders`, so the conflicting chunk is
    // stored as the first of the new transfer instead of being dropped as a repeat.
    if (conflicts(buffer, total, total_packets, order, data)) {
        buffer.total = total;
        buffer.total_packets = total_packets;
        buffer.received = 0;
        buffer.held = 0;
        buffer.chunks.clear();
        buffer.orders.clear();
        buffer.started = now;
    }
    // Adopts a count announced late, which switches is_complete from the gap test to the count
    // test.
    if (buffer.total_packets == 0 && total_packets != 0) {
        buffer.total_packets = total_packets;
    }
    if (!buffer.orders.insert(order).second) {
        return; // a repeated chunk
    }
    buffer.received += data.size();
    buffer.held += kTransferChunkOverhead + data.size();
    buffer.chunks.push_back(TransferChunk{order, std::move(data)});
}

bool is_complete(const TransferBuffer& buffer)
{
    if (buffer.total_packets != 0) {
        return buffer.orders.size() == buffer.total_packets;
    }
    // The set is sorted and unique, so a largest Order + 1 equal to its size means no gap: {0, 1,
    // 2} gives 3 == 3, {0, 2} gives 3 against 2. The 64-bit sum keeps the highest Order from
    // wrapping to 0.
    return !buffer.orders.empty() && std::uint64_t{*buffer.orders.rbegin()} + 1 == buffer.orders.size() &&
           buffer.received == buffer.total;
}

Bytes assemble(TransferBuffer&& buffer)
{
    std::sort(buffer.chunks.begin(), buffer.chunks.end(),
              [](const TransferChunk& a, const TransferChunk& b) { return a.order < b.order; });
    Bytes payload;
    payload.reserve(buffer.received);
    for (const auto& chunk : buffer.chunks) {
        payload.insert(payload.end(), chunk.data.begin(), chunk.data.end());
    }
    return payload;
}

TransferTable::TransferTable(TransferType type, TransferLimits limits) : type_(type), limits_(limits) {}

void TransferTable::purge(TransferClock::time_point now)
{
    // Age counts from creation or the last restart, not from the latest chunk, so a slow transfer
    // expires even while its chunks still arrive.
    std::erase_if(buffers_, [&](const auto& entry) { return now - entry.second.started >= limits_.max_age; });
}

std::uint64_t TransferTable::buffered_bytes() const
{
    std::uint64_t sum = 0;
    for (const auto& [key, buffer] : buffers_) {
        sum += buffer.held;
    }
    return sum;
}

const TransferBuffer* TransferTable::find(const std::string& transfer_key) const
{
    const auto it = buffers_.find(transfer_key);
    return it == buffers_.end() ? nullptr : &it->second;
}

bool TransferTable::drop_oldest(const std::string& except)
{
    auto oldest = buffers_.end();
    for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
        if (it->first != except &&
            (oldest == buffers_.end() || it->second.started < oldest->second.started)) {
            oldest = it;
        }
    }
    if (oldest == buffers_.end()) {
        return false;
    }
    buffers_.erase(oldest);
    return true;
}

void TransferTable::warn_limit_once()
{
    if (!limit_logged_) {
        limit_logged_ = true;
        net_log().warn("Too many open {} transfers (limit {} transfers, {} bytes); dropping the oldest",
                       transfer_type_name(type_), limits_.max_open, limits_.max_buffered_bytes);
    }
}

std::optional<Bytes> TransferTable::add(BrvDataPacket packet, TransferClock::time_point now)
{
    purge(now);
    const std::string key = hex_encode_32(packet.hash);
    auto it = buffers_.find(key);
    if (it == buffers_.end()) {
        if (buffers_.size() >= limits_.max_open) {
            warn_limit_once();
            drop_oldest(key);
        }
        TransferBuffer fresh;
        fresh.total = packet.total;
        fresh.total_packets = packet.total_packets;
        fresh.started = now;
        it = buffers_.emplace(key, std::move(fresh)).first;
    }
    add_chunk(it->second, packet.total, packet.total_packets, packet.order, std::move(packet.data), now);
    if (is_complete(it->second)) {
        Bytes payload = assemble(std::move(it->second));
        buffers_.erase(it);
        return payload;
    }
    // Reached only by an incomplete transfer, so a last chunk that crosses the limit still
    // delivers its payload. Each pass drops one other transfer until the rest fit or only this one
    // remains.
    while (buffered_bytes() > limits_.max_buffered_bytes) {
        warn_limit_once();
        if (!drop_oldest(key)) {
            buffers_.erase(key); // this transfer alone exceeds the limit: it could never complete
            break;
        }
    }
    return std::nullopt;
}

} // namespace qm::feed
