// The E1.31 data packet's layout.
#include "net/sacn/sacn_packet.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace qm::sacn {

namespace {

constexpr std::uint8_t kAcnIdentifier[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr std::uint32_t kRootVectorData = 0x00000004;
constexpr std::uint32_t kRootVectorExtended = 0x00000008; // synchronization and discovery
constexpr std::uint32_t kFramingVectorData = 0x00000002;
constexpr std::uint8_t kDmpVectorSetProperty = 0x02;
constexpr std::uint8_t kDmpAddressAndDataType = 0xa1;
// Offsets count from the start of the datagram. The start code is byte 125 and the first slot byte
// 126, so 126 + 512 slots gives the 638 bytes of a full packet.
constexpr std::size_t kRootOffset = 16;
constexpr std::size_t kFramingOffset = 38;
constexpr std::size_t kDmpOffset = 115;
constexpr std::size_t kSlotsOffset = 126;
constexpr std::size_t kHeaderSize = kSlotsOffset - 1; // everything before the start code

// Fields go out in network byte order, high byte first: 0x1234 becomes 0x12, 0x34.
void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    put16(p, static_cast<std::uint16_t>(v >> 16));
    put16(p + 2, static_cast<std::uint16_t>(v));
}

std::uint16_t get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t get32(const std::uint8_t* p)
{
    // The high half is widened before the shift; shifting a promoted 16-bit value by 16 could run
    // into the sign bit of int.
    return (std::uint32_t{get16(p)} << 16) | get16(p + 2);
}

// A PDU's flags-and-length word: flags 0x7 and the length from `offset` to the datagram's end.
std::uint16_t flags_and_length(std::size_t pdu_length)
{
    // The length has 12 bits, so it must stay below 4096. For the full packet the root layer has
    // 638 - 16 = 622 = 0x26e bytes, giving 0x726e.
    return static_cast<std::uint16_t>(0x7000 | pdu_length);
}

// The byte length of the UTF-8 sequence that `lead` starts; 1 for a stray byte, so nothing stalls.
std::size_t utf8_length(std::uint8_t lead)
{
    // Tested from the highest lead downwards, so each range needs just its lower bound.
    // Continuation bytes 0x80 to 0xbf fall through to 1.
    if (lead >= 0xf0) {
        return 4;
    }
    if (lead >= 0xe0) {
        return 3;
    }
    if (lead >= 0xc0) {
        return 2;
    }
    return 1;
}

// Checks a PDU's flags-and-length word against the bytes that follow it in the datagram.
bool pdu_fits(std::span<const std::uint8_t> datagram, std::size_t offset)
{
    // Reads two bytes at offset, so the caller must have checked the size first. The length must
    // match exactly: trailing bytes after the PDU are refused as well as missing ones.
    const std::uint16_t word = get16(datagram.data() + offset);
    return (word & 0xf000) == 0x7000 && (word & 0x0fff) == datagram.size() - offset;
}

} // namespace

std::array<std::uint8_t, kSourceNameSize> source_name_field(std::string_view name)
{
    std::array<std::uint8_t, kSourceNameSize> field{};
    std::size_t used = 0;
    while (used < name.size()) {
        const std::size_t length = utf8_length(static_cast<std::uint8_t>(name[used]));
        // Stops before a character that would pass 63 bytes or that the name itself cuts short.
        // With 62 ASCII bytes and then a two-byte character, 62 + 2 exceeds 63 and the field keeps
        // 62 bytes.
        if (used + length > kSourceNameSize - 1 || used + length > name.size()) {
            break;
        }
        used += length;
    }
    std::memcpy(field.data(), name.data(), used);
    return field;
}

// Writes each of the 638 bytes, with no gap between fields. The sender passes an uninitialized
// buffer, so a field dropped here would put stray memory on the wire.
void build_sacn_packet(const SacnHeader& header, const Slots& slots, SacnPacket& out)
{
    std::uint8_t* p = out.data();
    put16(p, 0x0010);
    put16(p + 2, 0x0000);
    std::memcpy(p + 4, kAcnIdentifier, sizeof kAcnIdentifier);
    put16(p + kRootOffset, flags_and_length(kSacnPacketSize - kRootOffset));
    put32(p + 18, kRootVectorData);
    std::memcpy(p + 22, header.cid.data(), header.cid.size());
    put16(p + kFramingOffset, flags_and_length(kSacnPacketSize - kFramingOffset));
    put32(p + 40, kFramingVectorData);
    const auto name = source_name_field(header.source_name);
    std::memcpy(p + 44, name.data(), name.size());
    p[108] = header.priority;
    put16(p + 109, 0); // no synchronization
    p[111] = header.sequence;
    p[112] = header.options;
    put16(p + 113, header.universe);
    put16(p + kDmpOffset, flags_and_length(kSacnPacketSize - kDmpOffset));
    p[117] = kDmpVectorSetProperty;
    p[118] = kDmpAddressAndDataType;
    put16(p + 119, 0x0000);
    put16(p + 121, 0x0001);
    // The property count includes the start code: 512 slots + 1 = 513.
    put16(p + 123, static_cast<std::uint16_t>(kSlotCount + 1));
    p[125] = 0x00;
    std::memcpy(p + kSlotsOffset, slots.data(), slots.size());
}

Result<SacnData> parse_sacn_packet(std::span<const std::uint8_t> datagram)
{
    // The extended packets are shorter than a data packet's header, so the root layer comes first.
    if (datagram.size() < kRootOffset + 6 || get16(datagram.data()) != 0x0010 ||
        get16(datagram.data() + 2) != 0x0000 ||
        !std::equal(std::begin(kAcnIdentifier), std::end(kAcnIdentifier), datagram.begin() + 4)) {
        return make_error("not an ACN packet");
    }
    const std::uint32_t root_vector = get32(datagram.data() + 18);
    if (root_vector == kRootVectorExtended) {
        return make_error("a synchronization or discovery packet");
    }
    if (root_vector != kRootVectorData) {
        return make_error(fmt::format("unknown root layer vector {:#010x}", root_vector));
    }
    // From here at least 126 bytes are present, so the fixed header fields and the start code can
    // be read without further size checks.
    if (datagram.size() < kHeaderSize + 1) {
        return make_error(fmt::format("a data packet of {} bytes is too short", datagram.size()));
    }
    if (!pdu_fits(datagram, kRootOffset) || !pdu_fits(datagram, kFramingOffset) ||
        !pdu_fits(datagram, kDmpOffset)) {
        return make_error("a flags-and-length field disagrees with the datagram");
    }
    const std::uint8_t* p = datagram.data();
    if (get32(p + 40) != kFramingVectorData) {
        return make_error(fmt::format("unknown framing layer vector {:#010x}", get32(p + 40)));
    }
    if (p[117] != kDmpVectorSetProperty || p[118] != kDmpAddressAndDataType || get16(p + 119) != 0 ||
        get16(p + 121) != 1) {
        return make_error("unexpected DMP layer header");
    }
    const std::uint16_t count = get16(p + 123);
    // A count of 1 is a start code with no slots; 513 is the full packet, 125 + 513 = 638. Tying
    // the count to the datagram's size keeps the slot copy below in bounds.
    if (count < 1 || count > kSlotCount + 1 || kHeaderSize + count != datagram.size()) {
        return make_error(fmt::format("property value count {} does not fit the datagram", count));
    }
    SacnData data;
    std::memcpy(data.cid.data(), p + 22, data.cid.size());
    const auto* name = reinterpret_cast<const char*>(p + 44);
    // strnlen bounds the search, as a received name may fill its 64 bytes without a zero byte.
    data.source_name.assign(name, strnlen(name, kSourceNameSize));
    data.priority = p[108];
    data.sync_address = get16(p + 109);
    data.sequence = p[111];
    data.options = p[112];
    data.universe = get16(p + 113);
    data.start_code = p[125];
    // The end is 125 + count, not 126 + count, because the count includes the start code: count 4
    // yields three slots.
    data.slots.assign(p + kSlotsOffset, p + kHeaderSize + count);
    return data;
}

} // namespace qm::sacn
