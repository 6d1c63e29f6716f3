// The Control window's backend: a button press becomes one deck command on the network thread.
#include "windows/control/control_window.hpp"

#include "net/brv/deck_command.hpp"
#include "windows/program_windows.hpp"
#include "windows/windows.hpp"

#include <QVariant>

#include <spdlog/spdlog.h>

#include <string>

namespace qm::windows {

// Turns a press in the Control window's QML into a command for the source behind one viewer deck.
// The module's create step builds the backend from the program's live view and network sender,
// hands it to the QML as a plain pointer and then gives it to the window as a child. A press
// checks the deck, looks up its route in the live view and posts the command to the sender; a
// failure past that first check ends in the log.
ControlWindowBackend::ControlWindowBackend(std::shared_ptr<const feed::LiveView> live, NetCommandSender* net,
                                           QObject* parent)
    : QObject(parent), live_(std::move(live)), net_(net)
{
}

void ControlWindowBackend::deck_command(const QString& command, int deck, int value)
{
    if (deck < 1 || deck > kDeckWindowCount || !live_) {
        return;
    }
    const std::string command_text = command.toStdString();
    // Address and source deck from one moment, so a swap cannot pair one deck's address with another's.
    const feed::DeckRoute route = live_->deck(static_cast<std::size_t>(deck - 1));
    // Source id 0 marks a deck without a source, so there is no address to send to.
    if (route.source_id == 0) {
        spdlog::warn("Not sending command '{}' to deck {}: the deck has no source address", command_text,
                     deck);
        return;
    }
    if (net_ == nullptr) {
        spdlog::error("Error sending command packet: {}", "the network thread has ended");
        return;
    }
    if (auto sent = brv::post_deck_command(*net_, route.source_id, route.source_deck, command_text, value);
        !sent) {
        spdlog::error("{}", sent.error());
        return;
    }
    spdlog::info("Sent command '{}' to deck {} at {}", command_text, deck,
                 brv::source_send_host(route.source_id));
}

namespace {

constexpr std::string_view kName = "control";

Result<void> create_control_window(const controller::ProgramContext& program, WindowModuleContext& c)
{
    auto backend = std::make_unique<ControlWindowBackend>(program.live, program.net);
    auto made = create_program_window(c.ui, "ControlWindow.qml", true,
                                      {{QStringLiteral("backend"), QVariant::fromValue(backend.get())}});
    if (!made) {
        return Error{made.error()};
    }
    // The QML holds only a raw pointer, so the backend must live as long as the window; until here
    // the unique_ptr frees it if the window could not be made.
    backend.release()->setParent(made.value().get());
    set_deck_layout_properties(made.value()->app_bridge(), c.initial.two_decks_mode, c.initial.deck_count);
    c.windows.add_window(std::string(kName), std::move(made.value()), QSize(600, 300));
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_control_window_module(const controller::ProgramContext& program)
{
    return window_module(std::string(kName),
                         [program](WindowModuleContext& c) { return create_control_window(program, c); });
}

} // namespace qm::windows
