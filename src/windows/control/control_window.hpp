// The Control window: transport and hot-cue commands for the DJ software behind one viewer deck.
#pragma once

#include "controller/program_context.hpp"
#include "feed/live/live_view.hpp"
#include "messages/command_sender.hpp"
#include "windows/window_module.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qm::windows {

// The Control window's backend object (its QML root's `backend`). Thread-safe: no (UI thread only).
class ControlWindowBackend : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Control window")

  public:
    // `net` null: nothing can be sent, and each command says so in the log.
    ControlWindowBackend(std::shared_ptr<const feed::LiveView> live, NetCommandSender* net,
                         QObject* parent = nullptr);

    // Sends (command, value, source deck) to the gateway feeding viewer deck `deck` (1-6): one datagram
    // to port 7000 of the deck's source (see brv::post_deck_command). Only the value's low 8 bits go
    // out. A deck out of range sends nothing; a deck with no source sends nothing and logs why.
    Q_INVOKABLE void deck_command(const QString& command, int deck, int value);

  private:
    std::shared_ptr<const feed::LiveView> live_;
    NetCommandSender* net_;
};

// The Control window's module: the window named "control", 600 x 300 when opened.
std::shared_ptr<WindowModule> make_control_window_module(const controller::ProgramContext& program);

} // namespace qm::windows
