// The twelve host functions through which scripts select decks and send MIDI, OSC, UDP, Art-Net and sACN.
#pragma once

#include <atomic>
#include <memory>

#include "feed/live/live_view.hpp"
#include "messages/command_sender.hpp"
#include "midi/midi_out.hpp"
#include "scripting/lua_state.hpp"

namespace qm::scripting {

// What the host functions hold. They only check their arguments and post; nothing here waits.
struct HostContext
{
    std::shared_ptr<NetCommandSender> net;
    std::shared_ptr<MediatorSender> mediator;
    std::shared_ptr<const feed::LiveView> live;
    // Null: no output port ever opens.
    std::shared_ptr<midi::MidiOutPort> midi;
    // Set by the script event thread while onDeckSelected runs.
    std::shared_ptr<const std::atomic<bool>> in_deck_selected;
};

// At most this many OSC values per call.
constexpr int kMaxOscValues = 10;
// The largest payload of one UDP datagram over IPv4.
constexpr std::size_t kMaxUdpPayload = 65507;

// Sets setLiveDeck, setTimecodeBDeck, sendOSC, sendOSCDest, sendArtnet, sendUDP, sendSACN,
// sendSACNFrame, setSACNDestination, stopSACN, sendMidiCC and sendMidiNote as globals, in that order.
// The caller holds the state's lock.
void install_host_functions(LuaState& state, std::shared_ptr<const HostContext> context);

} // namespace qm::scripting
