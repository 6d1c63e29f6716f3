// Encoders of the records the program writes into the feed, and the map-entry writers they share.
#include "feed/codec/brv_encode.hpp"

#include "msgpack/writer.hpp"

namespace qm::feed {

namespace mp = qm::msgpack;

void write_data_entry(Bytes& out, std::span<const std::uint8_t> data)
{
    mp::write_str(out, "Data");
    mp::write_bin(out, data);
}

void write_fps_entry(Bytes& out, float fps)
{
    mp::write_str(out, "fps");
    mp::write_f32(out, fps);
}

void write_u8_entry(Bytes& out, std::string_view key, std::uint8_t value)
{
    mp::write_str(out, key);
    mp::write_uint(out, value);
}

void write_u32_entry(Bytes& out, std::string_view key, std::uint32_t value)
{
    mp::write_str(out, key);
    mp::write_uint(out, value);
}

Result<Bytes> encode_brv_data_packet(const BrvDataPacket& packet)
{
    return encode_with(packet.data.size() + packet.type.size() + 128, [&](Bytes& out) {
        mp::write_map_header(out, 6);
        mp::write_str(out, "Type");
        mp::write_str(out, packet.type);
        // The envelope's key goes out as an array 16 of 32 integers, which peers expect here.
        mp::write_str(out, "Hash");
        out.insert(out.end(), {0xdc, 0x00, 0x20});
        for (std::uint8_t byte : packet.hash) {
            mp::write_uint(out, byte);
        }
        mp::write_str(out, "Total");
        mp::write_uint(out, packet.total);
        mp::write_str(out, "Order");
        mp::write_uint(out, packet.order);
        write_u32_entry(out, "TotalPackets", packet.total_packets);
        write_data_entry(out, packet.data);
    });
}

Result<Bytes> encode_waveform_data(const WaveformData& waveform)
{
    return encode_with(waveform.data.size() + 64, [&](Bytes& out) {
        mp::write_map_header(out, 3);
        mp::write_str(out, "Hash");
        mp::write_bin(out, waveform.hash);
        mp::write_str(out, "Data");
        mp::write_bin(out, waveform.data);
        mp::write_str(out, "Replace");
        mp::write_bool(out, waveform.replace);
    });
}

Result<Bytes> encode_leader_packet(const BrvLeaderPayload& leader)
{
    return encode_with(leader.project.size() + 40, [&](Bytes& out) {
        mp::write_map_header(out, 3);
        mp::write_str(out, "LiveDeck");
        mp::write_uint(out, leader.live_deck);
        mp::write_str(out, "Position");
        mp::write_f64(out, leader.position);
        mp::write_str(out, "Project");
        mp::write_str(out, leader.project);
    });
}

Result<Bytes> encode_chat_plaintext(const ChatPlaintext& chat)
{
    return encode_with(chat.sender.size() + chat.message.size() + 48, [&](Bytes& out) {
        mp::write_map_header(out, 3);
        mp::write_str(out, "sender");
        mp::write_str(out, chat.sender);
        mp::write_str(out, "message");
        mp::write_str(out, chat.message);
        mp::write_str(out, "timestamp");
        mp::write_uint(out, chat.timestamp);
    });
}

Result<Bytes> encode_command_packet(const BrvCommandPacket& command)
{
    return encode_with(command.command.size() + 12, [&](Bytes& out) {
        mp::write_array_header(out, 3);
        mp::write_str(out, command.command);
        mp::write_uint(out, command.value);
        mp::write_uint(out, command.deck);
    });
}

} // namespace qm::feed
