// The OSC control input: the address table and the listener task that posts to the mediator.
#pragma once

#include "io/stop.hpp"
#include "logging/rate_limit.hpp"
#include "messages/command_sender.hpp"
#include "messages/osc_packet.hpp"
#include "util/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace qm::osc {

// The highest deck number the deck addresses accept, whatever the deck count setting.
constexpr int kMaxOscDeck = 6;

// The warnings any sender can cause, each limited to a few per window with a count of the rest
// (one set per listener). Thread-safe: yes.
struct OscInputLines
{
    explicit OscInputLines(const log::RateLimit::Clock& clock = {})
        : decode_errors(log::kRepeatBurst, kWindow, clock), bad_decks(log::kRepeatBurst, kWindow, clock)
    {
    }
    static constexpr std::chrono::milliseconds kWindow{log::kRepeatWindow};

    log::RateLimit decode_errors;
    log::RateLimit bad_decks;
};

// Posts one MediatorMessage for every message of the packet whose address is in the table
// ("/deck/select", "/deck/select_b", "/live", "/deck/record_cue", "/deck/add_to_setlist"), in
// order; other addresses are skipped silently, and a deck argument outside 1 to 6 is warned
// about (within `lines.bad_decks`) and posts nothing. A bundle nested in a bundle is not looked
// into. Thread-safe: yes.
void post_osc_controls(const OscPacket& packet, MediatorSender& mediator, OscInputLines& lines);

// Decodes one received datagram and posts its controls; a datagram that is not OSC is warned
// about ("OSC decode error: {}", within `lines.decode_errors`) and dropped. Thread-safe: yes.
void handle_osc_datagram(std::span<const std::uint8_t> datagram, MediatorSender& mediator,
                         OscInputLines& lines);

// The listener task, run on the network thread: binds address:port (a literal IPv4 address or
// a bracketed IPv6 one) and hands every datagram, received into one 64 KiB buffer, to
// handle_osc_datagram (with one OscInputLines for the task) until the stop token fires or its source is
// dropped. A failed start or receive is logged as "OSC Listener error: {}" and returned. However the task
// ends, `running` (when given) is cleared: OSC output follows it. `on_bound` (when given) is called once
// bound.
boost::asio::awaitable<Result<void>> run_osc_listener(std::string address, std::uint16_t port,
                                                      std::shared_ptr<MediatorSender> mediator,
                                                      io::StopToken stop,
                                                      std::shared_ptr<std::atomic<bool>> running,
                                                      std::function<void()> on_bound = {});

} // namespace qm::osc
