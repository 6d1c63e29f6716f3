// The transfer side of the feed: batches of received chunks are reassembled and completed transfers stored.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "feed/intake/cache_file.hpp"
#include "feed/intake/transfer.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm::feed {

// One data-packet chunk as the listener received it, for the transfer side to take later.
struct ReceivedChunk
{
    TransferType type;
    BrvDataPacket packet;
    std::uint32_t sender_address = 0; // IPv4, first octet most significant (also the source id)
    std::uint16_t sender_port = 0;
    TransferClock::time_point received; // on the listener's clock
};

// A transfer stored from a batch, with the source whose last chunk completed it.
struct CompletedTransfer
{
    std::uint32_t source_id = 0;
    StoredTransfer stored;
};

// The open transfers of one listener run and the cache they are stored in. Takes whole batches so
// the listener hands a burst over with one post instead of one wait per completed transfer.
// Thread-safe: no; one worker (strand) owns it. Blocking: writes cache files.
class TransferIntake
{
  public:
    TransferIntake(TransferLimits limits, std::optional<std::filesystem::path> config_dir);

    // Adds the chunks in order; every transfer they complete is decoded and stored before the
    // next chunk is added. Returns the stored transfers in completion order.
    std::vector<CompletedTransfer> take(std::vector<ReceivedChunk> batch);

  private:
    TransferTable& table(TransferType type) { return tables_[static_cast<std::size_t>(type)]; }

    std::optional<std::filesystem::path> config_dir_;
    std::array<TransferTable, 3> tables_;
};

// "a.b.c.d:port", as the listener names a sender in log lines.
std::string sender_text(std::uint32_t address, std::uint16_t port);

} // namespace qm::feed
