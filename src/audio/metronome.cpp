// Decoding the metronome clicks from their WAV bytes.
#include "audio/metronome.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "logging/log.hpp"

namespace qm::audio {

namespace {

// Walks the RIFF chunks of a WAV image held in memory and turns its first data chunk into floats,
// with integer samples scaled to the range -1 to 1. The walk checks the container and picks out
// the format, then hands the payload to the sample decoder, which checks that format before
// touching a sample. Failures travel back as error results up to the loader, which logs them and
// returns a default result instead.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Format
{
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
};

// Expects a tag already narrowed to PCM or float by decode_wav. Channels stay interleaved in file
// order, so a stereo file yields two floats per frame.
Result<std::vector<float>> decode_samples(const Format& format, std::span<const std::uint8_t> data)
{
    if (format.channels == 0) {
        return make_error("no channels");
    }
    if (format.tag == kFormatFloat && format.bits != 32) {
        return make_error(fmt::format("unsupported float width {}", format.bits));
    }
    // Keeps the width within the four bytes of `raw` and the shift in `scale` between 0 and 31.
    if (format.bits == 0 || format.bits > 32) {
        return make_error(fmt::format("unsupported bits per sample {}", format.bits));
    }
    // Rounds up to whole bytes, so 12-bit samples take 2.
    const std::size_t width = (format.bits + 7u) / 8u;
    if (format.block_align != width * format.channels) {
        return make_error(fmt::format("invalid block align {}", format.block_align));
    }
    // The block align is at least 1 by now, so the modulo cannot divide by zero. Whole frames also
    // mean the loops below never read past the end of `data`.
    if (data.size() % format.block_align != 0) {
        return make_error("data chunk ends inside a frame");
    }
    std::vector<float> samples;
    samples.reserve(data.size() / width);
    if (format.tag == kFormatFloat) {
        for (std::size_t i = 0; i < data.size(); i += 4) {
            const std::uint32_t word = le32(&data[i]);
            float value = 0.0F;
            // Copies the bit pattern; float samples are neither scaled nor clamped.
            std::memcpy(&value, &word, sizeof value);
            samples.push_back(value);
        }
        return samples;
    }
    const double scale = static_cast<double>(std::uint64_t{1} << (format.bits - 1));
    for (std::size_t i = 0; i < data.size(); i += width) {
        std::int64_t value = 0;
        if (width == 1) {
            value = static_cast<std::int64_t>(data[i]) - 128; // 8-bit WAV samples are unsigned
        } else {
            std::uint32_t raw = 0;
            for (std::size_t b = 0; b < width; ++b) {
                raw |= static_cast<std::uint32_t>(data[i + b]) << (8 * b);
            }
            // Sign-extend from the stored width, then drop the padding bits below the sample's own bits.
            const unsigned shift = static_cast<unsigned>(32 - 8 * width);
            // For 24 bits the shift is 8: bytes 00 00 80 give raw 0x800000, which becomes -8388608
            // and, over a scale of 2^23, -1.0.
            value = static_cast<std::int32_t>(raw << shift) >> shift;
            // With 12 bits stored in 2 bytes, 0x7FF0 is 32752, shifts down by 4 to 2047 and scales
            // by 2048 to just under 1.
            value >>= (8 * width - format.bits);
        }
        samples.push_back(static_cast<float>(static_cast<double>(value) / scale));
    }
    return samples;
}

} // namespace

Result<std::vector<float>> decode_wav(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return make_error("not a RIFF/WAVE file");
    }
    std::optional<Format> format;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string_view tag(reinterpret_cast<const char*>(&bytes[at]), 4);
        const std::uint32_t size = le32(&bytes[at + 4]);
        const std::size_t body = at + 8;
        // The loop condition keeps `body` within the file, so this subtraction cannot wrap,
        // whereas adding an untrusted size to `body` could where size_t is 32 bits.
        if (size > bytes.size() - body) {
            return make_error(fmt::format("chunk '{}' runs past the end of the file", tag));
        }
        const auto payload = bytes.subspan(body, size);
        if (tag == "fmt ") {
            if (size < 16) {
                return make_error("fmt chunk too short");
            }
            Format f{le16(&payload[0]), le16(&payload[2]), le16(&payload[12]), le16(&payload[14])};
            if (f.tag == kFormatExtensible) {
                if (size < 40) {
                    return make_error("extensible fmt chunk too short");
                }
                f.tag = le16(&payload[24]); // the sub-format GUID starts with the format code
            }
            if (f.tag != kFormatPcm && f.tag != kFormatFloat) {
                return make_error(fmt::format("unsupported format {}", f.tag));
            }
            format = f;
        } else if (tag == "data") {
            if (!format) {
                return make_error("data chunk before fmt chunk");
            }
            // The first data chunk ends the walk; anything after it is not examined.
            return decode_samples(*format, payload);
        }
        at = body + size + (size % 2); // chunks are padded to an even length
    }
    return make_error(format ? "no data chunk" : "no fmt chunk");
}

MetronomeSamples load_metronome_samples(std::span<const std::uint8_t> a_wav,
                                        std::span<const std::uint8_t> b_wav)
{
    auto a = decode_wav(a_wav);
    // When the first click fails, its error is carried over and the second is not decoded.
    auto b = a ? decode_wav(b_wav) : Result<std::vector<float>>(make_error(a.error()));
    if (!a || !b) {
        log::logger("audio")->error("Unable to load samples {}", a ? b.error() : a.error());
        // One bad click drops both, so the caller never gets just one of the pair.
        return {};
    }
    return {std::move(a).value(), std::move(b).value()};
}

} // namespace qm::audio
