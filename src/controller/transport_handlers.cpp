// The Control window's deck commands, and the main window's On Air and layout switches.
#include "controller/transport_handlers.hpp"

#include "feed/codec/brv_encode.hpp"
#include "net/brv/brv_commands.hpp"

#include <spdlog/spdlog.h>

#include <utility>
#include <vector>

namespace qm::controller {

namespace {

constexpr std::uint8_t kDeckEventKind = 4;

bool is_viewer_deck(int deck)
{
    return deck >= 1 && deck <= 6;
}

} // namespace

void on_deck_transport_command(DeckHandlerContext& c, const QString& command, int deck, int value)
{
    if (!is_viewer_deck(deck) || !c.live) {
        return;
    }
    const std::string command_text = command.toStdString();
    // Address and source deck from one moment, so a swap cannot pair one deck's address with another's.
    const feed::DeckRoute route = c.live->deck(static_cast<std::size_t>(deck - 1));
    if (route.source_id == 0) {
        spdlog::warn("Not sending command '{}' to deck {}: the deck has no source address", command_text,
                     deck);
        return;
    }
    const std::string host = source_send_host(route.source_id);
    auto packet = feed::encode_command_packet(
        {command_text, static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFU), route.source_deck});
    if (!packet) {
        spdlog::error("Error serializing command packet: {}", packet.error());
        return;
    }
    brv::SendUdp send;
    send.port = kDeckCommandPort;
    send.host = host;
    send.payload.reserve(packet->size() + 1);
    send.payload.push_back(kDeckEventKind);
    send.payload.insert(send.payload.end(), packet->begin(), packet->end());
    if (c.net == nullptr || !brv::post_udp(*c.net, std::move(send))) {
        spdlog::error("Error sending command packet: {}", "the network thread has ended");
        return;
    }
    spdlog::info("Sent command '{}' to deck {} at {}", command_text, deck, host);
}

void on_live_toggled(DeckHandlerContext& c, bool on)
{
    const mediator_message::Numeric message{kMediatorKeyLive, 0, on ? 1.0 : 0.0};
    if (c.mediator == nullptr || c.mediator->post(message).has_value()) {
        spdlog::error("Error handling UI event: {}", "the mediator has shut down");
    }
}

void on_layout_toggled(DeckHandlerContext& c, bool stacked)
{
    SettingsFileAccess& s = c.settings;
    if (!s.mutex || !s.record) {
        return;
    }
    std::lock_guard lock(*s.mutex);
    s.record->stacked_layout = stacked;
    if (auto saved = save_settings(*s.record, s.path); !saved) {
        spdlog::error("Failed to save layout setting: {}", saved.error());
    }
}

} // namespace qm::controller
