// OSC 1.0 encoding and decoding of messages and bundles.
#include "net/osc/osc_codec.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace qm::osc {

namespace {

constexpr std::string_view kBundleTag{"#bundle\0", 8};

// --- encoding ---

void put_u32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void put_u64(Bytes& out, std::uint64_t v)
{
    put_u32(out, static_cast<std::uint32_t>(v >> 32));
    put_u32(out, static_cast<std::uint32_t>(v));
}

// The text, one NUL and then NULs up to the next multiple of four.
void put_string(Bytes& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
    const std::size_t padded = (text.size() / 4 + 1) * 4;
    out.insert(out.end(), padded - text.size(), 0);
}

Result<void> check_string(std::string_view text, std::string_view what)
{
    if (text.find('\0') != std::string_view::npos) {
        return make_error(fmt::format("{} contains a NUL byte", what));
    }
    return {};
}

Result<void> encode_message(Bytes& out, const OscMessage& message)
{
    if (auto ok = check_string(message.address, "OSC address"); !ok) {
        return make_error(ok.error());
    }
    std::string tags = ",";
    for (const auto& argument : message.arguments) {
        tags += std::visit(
            [](const auto& a) {
                using A = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<A, std::int32_t>) {
                    return 'i';
                } else if constexpr (std::is_same_v<A, float>) {
                    return 'f';
                } else if constexpr (std::is_same_v<A, double>) {
                    return 'd';
                } else {
                    return 's';
                }
            },
            argument);
    }
    put_string(out, message.address);
    put_string(out, tags);
    for (const auto& argument : message.arguments) {
        if (const auto* text = std::get_if<std::string>(&argument)) {
            if (auto ok = check_string(*text, fmt::format("String argument of {}", message.address)); !ok) {
                return make_error(ok.error());
            }
            put_string(out, *text);
        } else if (const auto* i = std::get_if<std::int32_t>(&argument)) {
            put_u32(out, static_cast<std::uint32_t>(*i));
        } else if (const auto* f = std::get_if<float>(&argument)) {
            put_u32(out, std::bit_cast<std::uint32_t>(*f));
        } else {
            put_u64(out, std::bit_cast<std::uint64_t>(std::get<double>(argument)));
        }
    }
    return {};
}

Result<void> encode_into(Bytes& out, const OscPacket& packet)
{
    if (const auto* message = std::get_if<OscMessage>(&packet.content)) {
        return encode_message(out, *message);
    }
    const auto& bundle = std::get<OscBundle>(packet.content);
    put_string(out, "#bundle");
    put_u64(out, bundle.time_tag);
    for (const auto& element : bundle.elements) {
        const std::size_t size_at = out.size();
        put_u32(out, 0);
        if (auto ok = encode_into(out, element); !ok) {
            return ok;
        }
        const auto size = static_cast<std::uint32_t>(out.size() - size_at - 4);
        for (int i = 0; i < 4; ++i) {
            out[size_at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
        }
    }
    return {};
}

// --- decoding ---

class Reader
{
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t left() const { return bytes_.size() - at_; }
    std::size_t offset() const { return at_; }

    std::optional<std::uint32_t> u32()
    {
        if (left() < 4) {
            return std::nullopt;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = (v << 8) | bytes_[at_++];
        }
        return v;
    }

    std::optional<std::uint64_t> u64()
    {
        const auto high = u32();
        const auto low = high ? u32() : std::nullopt;
        if (!low) {
            return std::nullopt;
        }
        return (std::uint64_t{*high} << 32) | *low;
    }

    // A NUL-terminated string padded to a multiple of four.
    Result<std::string> string(std::string_view what)
    {
        const auto* begin = bytes_.data() + at_;
        const void* nul = std::memchr(begin, 0, left());
        if (nul == nullptr) {
            return make_error(fmt::format("{} at byte {} is not terminated", what, at_));
        }
        const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - begin);
        const std::size_t padded = (length / 4 + 1) * 4;
        if (padded > left()) {
            return make_error(fmt::format("{} at byte {} runs past the end", what, at_));
        }
        std::string text(reinterpret_cast<const char*>(begin), length);
        at_ += padded;
        return text;
    }

    bool skip(std::size_t n)
    {
        if (n > left()) {
            return false;
        }
        at_ += n;
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

Result<OscMessage> decode_message(std::span<const std::uint8_t> bytes)
{
    Reader in(bytes);
    auto address = in.string("Address");
    if (!address) {
        return make_error(address.error());
    }
    if (address->empty() || address->front() != '/') {
        return make_error(fmt::format("address \"{}\" does not start with '/'", *address));
    }
    OscMessage message{std::move(*address), {}};
    if (in.left() == 0) {
        return message; // no type tag string: an old-style message without arguments
    }
    auto tags = in.string("Type tag string");
    if (!tags) {
        return make_error(tags.error());
    }
    if (tags->empty() || tags->front() != ',') {
        return make_error(fmt::format("type tag string \"{}\" does not start with ','", *tags));
    }
    bool keeping = true; // false from the first argument of a type the program does not use
    for (std::size_t t = 1; t < tags->size(); ++t) {
        const char tag = (*tags)[t];
        const auto truncated = [&] {
            return make_error(
                fmt::format("argument {} ('{}') of {} runs past the end", t, tag, message.address));
        };
        switch (tag) {
        case 'i':
        case 'f': {
            const auto v = in.u32();
            if (!v) {
                return truncated();
            }
            if (keeping) {
                if (tag == 'i') {
                    message.arguments.emplace_back(static_cast<std::int32_t>(*v));
                } else {
                    message.arguments.emplace_back(std::bit_cast<float>(*v));
                }
            }
            break;
        }
        case 'd': {
            const auto v = in.u64();
            if (!v) {
                return truncated();
            }
            if (keeping) {
                message.arguments.emplace_back(std::bit_cast<double>(*v));
            }
            break;
        }
        case 's':
        case 'S': {
            auto text = in.string(fmt::format("String argument {} of {}", t, message.address));
            if (!text) {
                return make_error(text.error());
            }
            if (keeping) {
                message.arguments.emplace_back(std::move(*text));
            }
            break;
        }
        case 'c':
        case 'r':
        case 'm':
            keeping = false;
            if (!in.skip(4)) {
                return truncated();
            }
            break;
        case 'h':
        case 't':
            keeping = false;
            if (!in.skip(8)) {
                return truncated();
            }
            break;
        case 'b': {
            keeping = false;
            const auto size = in.u32();
            if (!size || !in.skip((std::size_t{*size} + 3) / 4 * 4)) {
                return truncated();
            }
            break;
        }
        case 'T':
        case 'F':
        case 'N':
        case 'I':
        case '[':
        case ']':
            keeping = false;
            break;
        default:
            return make_error(fmt::format("unknown type tag '{}' in {}", tag, message.address));
        }
    }
    if (in.left() != 0) {
        return make_error(
            fmt::format("{} bytes left over after the arguments of {}", in.left(), message.address));
    }
    return message;
}

bool is_bundle(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= kBundleTag.size() &&
           std::memcmp(bytes.data(), kBundleTag.data(), kBundleTag.size()) == 0;
}

Result<OscPacket> decode_bundle(std::span<const std::uint8_t> bytes)
{
    Reader in(bytes);
    (void)in.skip(kBundleTag.size());
    const auto time_tag = in.u64();
    if (!time_tag) {
        return make_error("bundle is shorter than its header");
    }
    OscBundle bundle{*time_tag, {}};
    while (in.left() > 0) {
        const std::size_t at = in.offset();
        const auto size = in.u32();
        if (!size || *size == 0 || *size % 4 != 0 || *size > in.left()) {
            return make_error(fmt::format("bundle element at byte {} has a bad size", at));
        }
        const auto element = bytes.subspan(in.offset(), *size);
        (void)in.skip(*size);
        if (element[0] == '#') {
            if (!is_bundle(element) || element.size() < 16) {
                return make_error(
                    fmt::format("bundle element at byte {} is neither a message nor a bundle", at));
            }
            continue; // a nested bundle: dropped with everything in it
        }
        auto message = decode_message(element);
        if (!message) {
            return make_error(message.error());
        }
        bundle.elements.push_back(OscPacket{std::move(*message)});
    }
    return OscPacket{std::move(bundle)};
}

} // namespace

Result<Bytes> encode_osc_packet(const OscPacket& packet)
{
    Bytes out;
    if (auto ok = encode_osc_packet_into(packet, out); !ok) {
        return make_error(ok.error());
    }
    return out;
}

Result<void> encode_osc_packet_into(const OscPacket& packet, Bytes& out)
{
    out.clear();
    return encode_into(out, packet);
}

Result<OscPacket> decode_osc_packet(std::span<const std::uint8_t> datagram)
{
    if (datagram.empty()) {
        return make_error("empty datagram");
    }
    if (datagram.size() % 4 != 0) {
        return make_error(fmt::format("datagram of {} bytes is not a multiple of 4", datagram.size()));
    }
    if (is_bundle(datagram)) {
        return decode_bundle(datagram);
    }
    auto message = decode_message(datagram);
    if (!message) {
        return make_error(message.error());
    }
    return OscPacket{std::move(*message)};
}

} // namespace qm::osc
