// Device labels, output capability, the capabilities table and the 20 s cache on a scripted access.
#include "audio/audio_device_lists.hpp"

#include <gtest/gtest.h>

#include "audio/testing/fake_audio_device_access.hpp"

namespace qm::audio {
namespace {

using testing::FakeAudioDevice;
using testing::FakeAudioDeviceAccess;
using testing::range;
using Lines = std::vector<std::string>;

using Rates = std::vector<std::uint32_t>;

// The label is the description up to its first line feed, followed by " (Alsa)". The PCM name
// stands in when the description is absent or empty, but not when just its first line is empty:
// "\nrest" is a non-empty description, so its label is the bare suffix.
TEST(AudioDeviceLists, Labels)
{
    struct Row
    {
        AudioDeviceInfo device;
        std::string label;
    };
    const Row rows[] = {
        {{"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nFront speakers"},
         "HDA Intel PCH, ALC3246 Analog (Alsa)"},
        {{"dmix", "Mixer\r\nsecond"}, "Mixer (Alsa)"},
        {{"null", std::nullopt}, "null (Alsa)"},
        {{"pulse", ""}, "pulse (Alsa)"},
        {{"odd", "\nrest"}, " (Alsa)"},
        {{"cr", "Ends in CR\r"}, "Ends in CR\r (Alsa)"}, // only a carriage return before a line feed goes
    };
    for (const auto& row : rows) {
        EXPECT_EQ(device_label(row.device), row.label) << row.device.pcm_name;
    }
}

// A device that does both directions counts as an output. Lookup goes by the full label, so the
// bare PCM name "out" finds nothing although that device is listed.
TEST(AudioDeviceLists, OnlyOutputCapableDevicesAreListedAndFound)
{
    FakeAudioDeviceAccess access;
    const std::pair<const char*, PcmDirection> devices[] = {
        {"both", PcmDirection::kBoth}, {"in", PcmDirection::kInput}, {"out", PcmDirection::kOutput}};
    for (const auto& [name, direction] : devices) {
        FakeAudioDevice d;
        d.info = {name, std::nullopt, direction};
        access.add(d);
    }
    devices::DeviceCache cache;
    EXPECT_EQ(list_audio_output_devices(access, cache), (Lines{"both (Alsa)", "out (Alsa)"}));
    EXPECT_EQ(find_output_device_by_name(access, "out (Alsa)")->pcm_name, "out");
    EXPECT_FALSE(find_output_device_by_name(access, "in (Alsa)"));
    EXPECT_FALSE(find_output_device_by_name(access, "out"));
}

// An offered rate or buffer size is kept when some range covers it, and the channel count is the
// largest of all ranges. In the first row 8000 to 192000 lets 96000 and 128000 in beside 44100 and
// 48000, and the channels are max(2, 8) = 8. With no buffer limits stated all five sizes stay,
// whereas limits of 4096 to 8192 cover none and leave the list empty.
TEST(AudioDeviceLists, CapabilitiesOfRanges)
{
    struct Row
    {
        std::vector<OutputConfigRange> ranges;
        devices::DeviceCaps caps;
    };
    const Row rows[] = {
        {{range(2, 44100, 48000), range(8, 8000, 192000)},
         {{44100, 48000, 96000, 128000}, {128, 256, 512, 1024, 2048}, 8}},
        {{range(2, 48000, 48000, 64, 1024)}, {{48000}, {128, 256, 512, 1024}, 2}},
        {{range(2, 48000, 48000, 4096, 8192)}, {{48000}, {}, 2}},
        {{}, {{}, {128, 256, 512, 1024, 2048}, 0}},
        // Buffer ranges join across ranges; a range that states none does not widen them.
        {{range(1, 22050, 22050, 256, 512), range(4, 96000, 96000, 1024, 1024), range(2, 44100, 44100)},
         {{44100, 96000}, {256, 512, 1024}, 4}},
        {{range(2, 192000, 192000)}, {{}, {128, 256, 512, 1024, 2048}, 2}}, // 192,000 is never offered
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(device_caps_from(rows[i].ranges), rows[i].caps) << "row " << i;
    }
}

// The cache reads its time from `now` through the captured `this`, so a test ages entries by
// advancing `now` instead of sleeping. The rig has to stay where it was built, since the clock
// points into it.
struct CachedRig
{
    std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
    devices::DeviceCache cache{[this] { return now; }};
    FakeAudioDeviceAccess access;
    CachedRig()
    {
        FakeAudioDevice card;
        card.info = {"hw:1", "Card", PcmDirection::kOutput};
        card.ranges = std::vector<OutputConfigRange>{range(2, 44100, 48000, 64, 1024)};
        access.add(card);
    }
};

TEST(AudioDeviceLists, OneEnumerationPerTwentySeconds)
{
    using namespace std::chrono_literals;
    CachedRig rig;
    EXPECT_EQ(list_audio_output_devices(rig.access, rig.cache), Lines{"Card (Alsa)"});
    const auto caps = find_audio_device_cached(rig.access, rig.cache, "Card (Alsa)");
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->sample_rates, (Rates{44100, 48000}));
    // The list and the capabilities are cached apart, so the first use of each enumerates once.
    EXPECT_EQ(rig.access.enumerations, 2);

    rig.now += 19s;
    FakeAudioDevice later;
    later.info = {"hw:2", "Later", PcmDirection::kOutput};
    rig.access.add(later);
    EXPECT_EQ(list_audio_output_devices(rig.access, rig.cache), Lines{"Card (Alsa)"});
    EXPECT_EQ(find_audio_device_cached(rig.access, rig.cache, "Card (Alsa)"), caps);
    EXPECT_EQ(rig.access.enumerations, 2);
    // Listing asks for no ranges; the one query came from the first capability lookup.
    EXPECT_EQ(rig.access.range_queries, 1);

    // The list is now exactly 20 s old, which already counts as expired: 19 s still hid "Later",
    // and 19 + 1 shows it.
    rig.now += 1s;
    EXPECT_EQ(list_audio_output_devices(rig.access, rig.cache), (Lines{"Card (Alsa)", "Later (Alsa)"}));
    EXPECT_EQ(rig.access.enumerations, 3);
}

TEST(AudioDeviceLists, AbsentCapabilitiesAreCachedToo)
{
    struct Row
    {
        const char* label;
        bool ranges_fail;
    };
    // Each row gets a new rig, so the enumeration count starts from zero.
    for (const Row row : {Row{"Nothing (Alsa)", false}, Row{"Card (Alsa)", true}}) {
        CachedRig rig;
        if (row.ranges_fail) {
            // The device is still enumerated here; just its range query fails, and that result is
            // cached like an unknown label.
            rig.access.device("hw:1").ranges = Error{"busy"};
        }
        EXPECT_FALSE(find_audio_device_cached(rig.access, rig.cache, row.label));
        EXPECT_FALSE(find_audio_device_cached(rig.access, rig.cache, row.label));
        EXPECT_EQ(rig.access.enumerations, 1) << row.label;
    }
}

TEST(AudioDeviceLists, FindingByNameNeverUsesTheCache)
{
    CachedRig rig;
    (void)list_audio_output_devices(rig.access, rig.cache);
    // The clock stands still, so the cached list keeps showing the removed card while the direct
    // lookup already misses it.
    rig.access.remove("hw:1");
    EXPECT_FALSE(find_output_device_by_name(rig.access, "Card (Alsa)"));
    EXPECT_EQ(list_audio_output_devices(rig.access, rig.cache), Lines{"Card (Alsa)"});
}

} // namespace
} // namespace qm::audio
