// The settings window's MIDI port lists: display names, direction, caching and a missing sequencer.
#include <gtest/gtest.h>

#include "midi/alsa_midi_port_access.hpp"
#include "midi/midi_port_lists.hpp"
#include "midi/testing/fake_midi_port_access.hpp"

namespace qm::midi {
namespace {

using namespace std::chrono_literals;
using List = std::vector<std::string>;

// Four ports covering the direction cases: both ways, readable only, writable only, and one with
// plain read and write bits but no subscription bits, which belongs in neither list.
struct ListRig
{
    ListRig()
    {
        access.set_ports({testing::duplex_port(20, 0, "USB Keys", "Port 1"),
                          {24, 1, "Player", "Out", kPortCapRead | kPortCapSubsRead},
                          {28, 0, "Lights", "In", kPortCapWrite | kPortCapSubsWrite},
                          {30, 0, "Half", "No subscribe", kPortCapRead | kPortCapWrite}});
    }
    std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
    // The cache reads time through the rig's own now, so a test ages entries by adding to it.
    devices::DeviceCache cache{[this] { return now; }};
    testing::FakeMidiPortAccess access;
};

// Both lists use one cache, yet the output list is not answered with the input list made just
// before it. The journal shows an open and a close for each query.
TEST(MidiPortLists, ReadableAndWritablePortsByDisplayName)
{
    ListRig rig;
    EXPECT_EQ(list_midi_ports(rig.access, rig.cache), (List{"USB Keys:Port 1 20:0", "Player:Out 24:1"}));
    EXPECT_EQ(list_midi_output_ports(rig.access, rig.cache),
              (List{"USB Keys:Port 1 20:0", "Lights:In 28:0"}));
    EXPECT_EQ(rig.access.journal(),
              (List{"open QuillmarshViewerPro MIDI Input", "close QuillmarshViewerPro MIDI Input",
                    "open QuillmarshViewerPro MIDI Input", "close QuillmarshViewerPro MIDI Input"}));
}

// The limit is exact: at 19 s the old list still comes back although the ports have changed, and
// at 20 s they are read afresh.
TEST(MidiPortLists, CachedForTwentySeconds)
{
    ListRig rig;
    (void)list_midi_ports(rig.access, rig.cache);
    rig.access.set_ports({testing::duplex_port(40, 0, "New", "Port")});
    rig.now += 19s;
    EXPECT_EQ(list_midi_ports(rig.access, rig.cache), (List{"USB Keys:Port 1 20:0", "Player:Out 24:1"}));
    rig.now += 1s;
    EXPECT_EQ(list_midi_ports(rig.access, rig.cache), List{"New:Port 40:0"});
}

// A sequencer that cannot be opened gives nullopt, which differs from an empty list of ports.
TEST(MidiPortLists, NoSequencerGivesNothingAndCachesNothing)
{
    ListRig rig;
    rig.access.set_fail_open(true);
    EXPECT_EQ(list_midi_ports(rig.access, rig.cache), std::nullopt);
    EXPECT_EQ(list_midi_output_ports(rig.access, rig.cache), std::nullopt);
    rig.access.set_fail_open(false);
    // The clock has not moved since the failures, so a cached failure would still be returned
    // here.
    EXPECT_EQ(list_midi_ports(rig.access, rig.cache)->size(), 2U);
}

} // namespace
} // namespace qm::midi
