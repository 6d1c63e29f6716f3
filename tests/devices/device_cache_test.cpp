// The device cache: one fill per 20 s, shared expiry, fills outside the lock, nothing stored on failure.
#include <gtest/gtest.h>

#include "devices/device_cache.hpp"

namespace qm::devices {
namespace {

using namespace std::chrono_literals;
using List = std::vector<std::string>;

struct CacheRig
{
    std::chrono::steady_clock::time_point now{std::chrono::seconds(500)};
    DeviceCache cache{[this] { return now; }};
    int fills = 0;
    DeviceCache::ListFill filler(List list)
    {
        return [this, list] {
            ++fills;
            return std::optional<List>(list);
        };
    }
};

TEST(DeviceCache, ListsAreFilledOnceUntilTwentySecondsAfterTheFirstFill)
{
    struct Row
    {
        std::chrono::milliseconds later;
        int fills;
    };
    for (const Row& row : {Row{0ms, 1}, Row{19'999ms, 1}, Row{20'000ms, 2}, Row{-1ms, 2}}) {
        CacheRig rig;
        EXPECT_EQ(rig.cache.list(DeviceList::kMidiInputPorts, rig.filler({"A"})), List{"A"});
        rig.now += row.later; // a clock that went backwards clears as well
        EXPECT_EQ(rig.cache.list(DeviceList::kMidiInputPorts, rig.filler({"B"})),
                  row.fills == 1 ? List{"A"} : List{"B"});
        EXPECT_EQ(rig.fills, row.fills) << row.later.count();
    }
}

TEST(DeviceCache, OneFillTimeForEveryEntry)
{
    CacheRig rig;
    (void)rig.cache.list(DeviceList::kMidiInputPorts, rig.filler({"in"}));
    rig.now += 15s;
    (void)rig.cache.list(DeviceList::kMidiOutputPorts, rig.filler({"out"}));
    (void)rig.cache.caps("Card (Alsa)", [] {
        return std::make_shared<const DeviceCaps>(DeviceCaps{{48000}, {}, 2});
    });
    rig.now += 5s; // 20 s after the first fill: everything goes, the later entries too
    EXPECT_EQ(rig.cache.list(DeviceList::kMidiOutputPorts, rig.filler({"out 2"})), List{"out 2"});
    int caps_fills = 0;
    EXPECT_EQ(rig.cache.caps("Card (Alsa)",
                             [&] {
                                 ++caps_fills;
                                 return std::shared_ptr<const DeviceCaps>();
                             }),
              nullptr);
    EXPECT_EQ(caps_fills, 1);
}

TEST(DeviceCache, ListsAreKeptApart)
{
    CacheRig rig;
    EXPECT_EQ(rig.cache.list(DeviceList::kMidiInputPorts, rig.filler({"in"})), List{"in"});
    EXPECT_EQ(rig.cache.list(DeviceList::kMidiOutputPorts, rig.filler({"out"})), List{"out"});
    EXPECT_EQ(rig.cache.list(DeviceList::kAudioLabels, rig.filler({"pcm (Alsa)"})), List{"pcm (Alsa)"});
    EXPECT_EQ(rig.fills, 3);
}

TEST(DeviceCache, AFillThatGivesNothingIsNotStoredNorStartsTheClock)
{
    CacheRig rig;
    EXPECT_EQ(rig.cache.list(DeviceList::kMidiInputPorts, [] { return std::optional<List>(); }),
              std::nullopt);
    rig.now += 30s;
    EXPECT_EQ(rig.cache.list(DeviceList::kMidiInputPorts, rig.filler({"A"})), List{"A"});
    rig.now += 19s; // the fill time is that of the first store, not of the failed look
    EXPECT_EQ(rig.cache.list(DeviceList::kMidiInputPorts, rig.filler({"B"})), List{"A"});
}

TEST(DeviceCache, AnAbsentCapabilityEntryIsRemembered)
{
    CacheRig rig;
    int fills = 0;
    const auto none = [&] {
        ++fills;
        return std::shared_ptr<const DeviceCaps>();
    };
    EXPECT_EQ(rig.cache.caps("Gone (Alsa)", none), nullptr);
    EXPECT_EQ(rig.cache.caps("Gone (Alsa)", none), nullptr);
    EXPECT_EQ(fills, 1);
}

TEST(DeviceCache, TheLockIsNotHeldWhileFilling)
{
    CacheRig rig;
    // A fill that looks into the cache itself would deadlock if the lock were held.
    const auto outer = rig.cache.list(DeviceList::kMidiInputPorts, [&] {
        auto inner = rig.cache.list(DeviceList::kMidiOutputPorts, rig.filler({"out"}));
        return std::optional<List>(List{"in", inner->front()});
    });
    EXPECT_EQ(outer, (List{"in", "out"}));
}

} // namespace
} // namespace qm::devices
