// The MIDI port access seam: sequencer clients by name, their ports, connections, bytes out and in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace qm::midi {

// Port capability bits, the sequencer's own values.
inline constexpr std::uint32_t kPortCapRead = 1u << 0;
inline constexpr std::uint32_t kPortCapWrite = 1u << 1;
inline constexpr std::uint32_t kPortCapSubsRead = 1u << 5;
inline constexpr std::uint32_t kPortCapSubsWrite = 1u << 6;

struct MidiPortInfo
{
    int client = 0;
    int port = 0;
    std::string client_name;
    std::string port_name;
    std::uint32_t caps = 0;
    bool operator==(const MidiPortInfo&) const = default;
};

enum class MidiDirection
{
    kOutput, // ports we can write to and subscribe to
    kInput,  // ports we can read from and subscribe to
};

// "{client name}:{port name} {client}:{port}", the name settings.json stores.
std::string midi_port_display_name(const MidiPortInfo& port);

// Whether the port's capabilities allow a connection in that direction.
bool port_allows(const MidiPortInfo& port, MidiDirection direction);

// Receives the bytes of one incoming MIDI message, on the access layer's own input thread.
using MidiInputCallback = std::function<void(std::span<const std::uint8_t> message)>;

// An open subscription: our own port and the device's. Dropping it unsubscribes and closes the port.
// Thread-safe: no (the MIDI thread).
class MidiConnection
{
  public:
    virtual ~MidiConnection() = default;
    // One complete MIDI message.
    virtual Result<void> send(std::span<const std::uint8_t> message) = 0;
};

// One sequencer client. Dropping it closes the client; its connection must go first.
// Thread-safe: no.
class MidiClient
{
  public:
    virtual ~MidiClient() = default;
    // Every port of every client, in the sequencer's order; ports whose names cannot be read are left
    // out.
    virtual std::vector<MidiPortInfo> ports() = 0;
    // Creates our own port named `own_port_name` and subscribes it to `target`: ours to theirs for the
    // output, theirs to ours for the input (with `on_input` called for each message).
    virtual Result<std::unique_ptr<MidiConnection>> connect(const MidiPortInfo& target,
                                                            MidiDirection direction,
                                                            const std::string& own_port_name,
                                                            MidiInputCallback on_input) = 0;
};

// Opens sequencer clients. Thread-safe: yes.
class MidiPortAccess
{
  public:
    virtual ~MidiPortAccess() = default;
    virtual Result<std::unique_ptr<MidiClient>> open_client(const std::string& client_name) = 0;
};

} // namespace qm::midi
