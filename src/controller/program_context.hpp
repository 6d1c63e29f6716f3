// What every window module is given of the running program, built once by start-up's UI.
#pragma once

#include "controller/deck_handlers.hpp"
#include "controller/provided_objects.hpp"
#include "controller/settings_handlers.hpp"
#include "feed/live/live_view.hpp"
#include "messages/command_sender.hpp"
#include "project/cue_list.hpp"
#include "project/file_task.hpp"
#include "project/project_transfer.hpp"

#include <memory>

namespace qm::controller {

// One context for every window module: the live state, the lists, the command senders and the
// handlers' contexts made from them. A member left unset makes the actions that need it do nothing.
// What only some windows need is not a member but found by its type (`find<T>`), provided before the
// module list is made, since each module keeps a copy of the context. Built and used on the UI thread;
// what it points to outlives the windows.
struct ProgramContext : ProvidedObjects
{
    std::shared_ptr<const feed::LiveView> live;
    std::shared_ptr<project::SharedCueList> cue_list;
    std::shared_ptr<project::SharedSetlist> setlist;
    // The network thread's queue: the services' own commands (deck commands to a gateway among them).
    NetCommandSender* net = nullptr;
    MediatorSender* mediator = nullptr;
    // The deck panels' and the main window's handlers: the windows, the queues, the waveform managers,
    // the routing and the settings file.
    std::shared_ptr<DeckHandlerContext> decks;
    // The project name, Import and Export Project, the list windows' file actions.
    std::shared_ptr<const project::ProjectTaskContext> project;
    // Import and Export Project's file work, one task at a time; null: they do nothing.
    std::shared_ptr<project::FileTaskRunner> project_files;
    // The settings window's handlers, but for the window itself and the layout push, which the
    // settings window's module adds.
    SettingsHandlerContext settings;
};

} // namespace qm::controller
