// Reassembling and storing batches of transfer chunks on the worker.
#include "feed/intake/transfer_intake.hpp"

#include <fmt/format.h>

namespace qm::feed {

// Feeds received chunks to one table per transfer type and passes each payload that comes out
// whole to store_completed_transfer, on the calling thread. The tables are built in the order of
// the TransferType values because table() uses the value as the index; reordering either one alone
// would mix the types up.
TransferIntake::TransferIntake(TransferLimits limits, std::optional<std::filesystem::path> config_dir)
    : config_dir_(std::move(config_dir)), tables_{TransferTable(TransferType::waveform, limits),
                                                  TransferTable(TransferType::cues, limits),
                                                  TransferTable(TransferType::beatgrid, limits)}
{
}

std::vector<CompletedTransfer> TransferIntake::take(std::vector<ReceivedChunk> batch)
{
    std::vector<CompletedTransfer> completed;
    for (ReceivedChunk& chunk : batch) {
        // Copied first because the packet is moved into the table on the next line, while storing
        // still needs the hash.
        const TrackKey chunk_hash = chunk.packet.hash;
        auto payload = table(chunk.type).add(std::move(chunk.packet), chunk.received);
        if (!payload) {
            continue;
        }
        auto stored =
            store_completed_transfer(chunk.type, *payload, chunk_hash,
                                     sender_text(chunk.sender_address, chunk.sender_port), config_dir_);
        // A payload that was not stored is left out of the result, and its chunks have already
        // left the table.
        if (stored) {
            completed.push_back(CompletedTransfer{chunk.sender_address, std::move(*stored)});
        }
    }
    return completed;
}

std::string sender_text(std::uint32_t address, std::uint16_t port)
{
    return fmt::format("{}.{}.{}.{}:{}", address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff,
                       address & 0xff, port);
}

} // namespace qm::feed
