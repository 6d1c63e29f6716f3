// The metronome clicks: the built-in files and the WAV decoder.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/metronome.hpp"
#include "logging/log_lines.hpp"

namespace qm::audio {
namespace {

using qm::test::LogLines;

// The cases fill this by position, so the order of the members matters. Format 1 is integer PCM
// and 3 is float.
struct WavSpec
{
    std::uint16_t format = 1;
    std::uint16_t channels = 1;
    std::uint16_t bits = 16;
    std::vector<std::uint8_t> data;
    bool junk_before = true;
    bool fmt_first = true;
};

// Low byte first, as RIFF wants, whatever the host's byte order: 44100 (0xAC44) is written as 44
// AC.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
// `tag` must have four characters. The size field leaves out the pad byte: a payload of 3 writes
// size 3 but takes up 12 bytes with its header.
void put_chunk(std::vector<std::uint8_t>& out, const char* tag, const std::vector<std::uint8_t>& payload)
{
    out.insert(out.end(), tag, tag + 4);
    put32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() % 2) {
        out.push_back(0);
    }
}

std::vector<std::uint8_t> make_wav(const WavSpec& spec)
{
    std::vector<std::uint8_t> fmt;
    // Bits round up to whole bytes, so a 4-bit sample takes one byte and a 24-bit one three.
    const std::uint16_t align = static_cast<std::uint16_t>(spec.channels * ((spec.bits + 7) / 8));
    put16(fmt, spec.format);
    put16(fmt, spec.channels);
    put32(fmt, 44100);
    put32(fmt, 44100u * align);
    put16(fmt, align);
    put16(fmt, spec.bits);
    std::vector<std::uint8_t> body{'W', 'A', 'V', 'E'};
    if (spec.junk_before) {
        put_chunk(body, "JUNK", {1, 2, 3}); // odd size: padded
    }
    if (spec.fmt_first) {
        put_chunk(body, "fmt ", fmt);
    }
    put_chunk(body, "data", spec.data);
    if (!spec.fmt_first) {
        put_chunk(body, "fmt ", fmt);
    }
    // A chunk the decoder has no use for, placed after the samples, so it has to be passed over as
    // well.
    put_chunk(body, "LIST", {'I', 'N', 'F', 'O'});
    std::vector<std::uint8_t> out{'R', 'I', 'F', 'F'};
    // The RIFF size covers "WAVE" and the chunks but not the eight bytes of tag and size before
    // them.
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(Metronome, TheBuiltInClicksHaveTheirExpectedSizesAndDecode)
{
    EXPECT_EQ(click_a_wav().size(), 10882u);
    EXPECT_EQ(click_b_wav().size(), 12470u);
    LogLines log;
    const auto samples = load_metronome_samples();
    EXPECT_EQ(samples.a.size(), 2490u);
    EXPECT_EQ(samples.b.size(), 3288u);
    EXPECT_TRUE(log.lines().empty());
    float peak = 0.0F;
    for (float v : samples.a) {
        peak = std::max(peak, std::abs(v));
    }
    // A peak in this range rules out silence and samples left unscaled.
    EXPECT_GT(peak, 0.5F);
    EXPECT_LE(peak, 1.0F);
}

TEST(Metronome, DecodesEachSampleFormat)
{
    float one_half = 0.5F;
    std::vector<std::uint8_t> float_bytes(4);
    // Copies the host's own bytes, so this case expects a little-endian host.
    std::memcpy(float_bytes.data(), &one_half, 4);
    struct Case
    {
        const char* name;
        WavSpec spec;
        std::vector<float> samples;
    };
    // Integers are divided by half their range: 0x4000 / 32768 is 0.5, and so is 0x400000 /
    // 0x800000. 8-bit samples are centred on 128, so 0xC0 gives 64 / 128. Stereo stays
    // interleaved, one value per channel. All the results are exact in a float, so they can be
    // compared without a tolerance.
    const Case cases[] = {
        {"16-bit", {1, 1, 16, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40}}, {-1.0F, 32767.0F / 32768.0F, 0.5F}},
        {"16-bit stereo", {1, 2, 16, {0x00, 0x40, 0x00, 0xC0}}, {0.5F, -0.5F}},
        {"24-bit", {1, 1, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0x80}}, {0.5F, -1.0F}},
        {"8-bit unsigned", {1, 1, 8, {0x80, 0xC0, 0x00}}, {0.0F, 0.5F, -1.0F}},
        {"32-bit float", {3, 1, 32, float_bytes}, {0.5F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_wav(make_wav(c.spec));
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, c.samples);
    }
}

// Each case breaks one of the two files, yet both samples must come back empty, so a click never
// plays without its partner.
TEST(Metronome, AnyDecodingErrorSilencesBothSamples)
{
    const auto good = make_wav({1, 1, 16, {0x00, 0x40}});
    auto truncated = make_wav({1, 1, 16, std::vector<std::uint8_t>(8)});
    // LIST takes 12 of the 16 bytes, so the data chunk still claims 8 bytes with 4 left.
    truncated.erase(truncated.end() - 16, truncated.end()); // the trailing LIST chunk and half the samples
    const std::vector<std::uint8_t> not_riff{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> a;
        std::vector<std::uint8_t> b;
        const char* error;
    };
    const Case cases[] = {
        {"64-bit float in B", good, make_wav({3, 1, 64, std::vector<std::uint8_t>(8)}),
         "unsupported float width 64"},
        {"truncated A", truncated, good, "runs past the end"},
        {"not RIFF", not_riff, good, "not a RIFF/WAVE file"},
        {"data before fmt", make_wav({1, 1, 16, {0, 0}, false, false}), good, "data chunk before fmt chunk"},
        {"compressed", good, make_wav({2, 1, 4, {0}}), "unsupported format 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        const auto samples = load_metronome_samples(c.a, c.b);
        EXPECT_TRUE(samples.a.empty());
        EXPECT_TRUE(samples.b.empty());
        const auto errors = log.matching("ERROR QuillmarshViewer3::audio: Unable to load samples ");
        // One failure logs one line, though it silences two samples.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
}

} // namespace
} // namespace qm::audio
