// Test captures for tshark: datagram payloads written as a pcap file, and tshark's output as lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qm::test {

// A classic pcap file of raw IPv4 packets (link type 101), each UDP from and to `port` on 127.0.0.1.
inline void write_pcap(const std::filesystem::path& path,
                       const std::vector<std::vector<std::uint8_t>>& payloads, std::uint16_t port = 6454)
{
    // Opened in binary mode so that no byte equal to a newline is translated; the lengths written
    // below must match the file byte for byte.
    std::ofstream out(path, std::ios::binary);
    // Both writers copy the value's bytes in the host's own order. The magic number goes out the
    // same way, and a pcap reader takes the byte order of the file and record headers from it.
    const auto le32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // The file header comes once, before any packet: magic, format version 2.4, time zone offset,
    // timestamp accuracy, the longest packet kept and the link type. With link type 101 a packet
    // starts at its IP header, so no Ethernet header is written.
    le32(0xa1b2c3d4);
    le16(2);
    le16(4);
    le32(0);
    le32(0);
    le32(65535);
    le32(101);
    for (const auto& payload : payloads) {
        // The UDP length counts its own 8-byte header, the IP total adds 20 more. A payload of 500
        // bytes gives 508 and 528, and 528 is stored as the bytes 2 and 16. Both must fit in 16
        // bits, so a payload may have at most 65507 bytes.
        const auto udp_length = static_cast<std::uint16_t>(8 + payload.size());
        const auto total = static_cast<std::uint16_t>(20 + udp_length);
        // Header fields are in network order, high byte first, whatever the host. 0x45 is IP
        // version 4 with a header of five 32-bit words, 17 is UDP, and a zero UDP checksum means
        // that none was computed.
        std::vector<std::uint8_t> packet{0x45,
                                         0,
                                         static_cast<std::uint8_t>(total >> 8),
                                         static_cast<std::uint8_t>(total),
                                         0,
                                         0,
                                         0,
                                         0,
                                         64,
                                         17,
                                         0,
                                         0,
                                         127,
                                         0,
                                         0,
                                         1,
                                         127,
                                         0,
                                         0,
                                         1,
                                         static_cast<std::uint8_t>(port >> 8),
                                         static_cast<std::uint8_t>(port),
                                         static_cast<std::uint8_t>(port >> 8),
                                         static_cast<std::uint8_t>(port),
                                         static_cast<std::uint8_t>(udp_length >> 8),
                                         static_cast<std::uint8_t>(udp_length),
                                         0,
                                         0};
        packet.insert(packet.end(), payload.begin(), payload.end());
        // Each record starts with its time, here zero, then the captured and the original length,
        // which are equal because no packet is cut short.
        le32(0);
        le32(0);
        le32(static_cast<std::uint32_t>(packet.size()));
        le32(static_cast<std::uint32_t>(packet.size()));
        out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
    }
}

inline std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty last line, but empty lines in between are kept: "a\n\nb\n"
    // gives "a", "" and "b". Empty text gives no lines.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace qm::test
