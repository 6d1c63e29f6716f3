// A feature's UI side: what it is given on the UI thread to provide objects to the window modules, take
// its own commands and follow what the controller shows.
#pragma once

#include "messages/app_command.hpp"
#include "services/provided_objects.hpp"

#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm::services {

struct FeatureContext;

// Handlers by the type of what they take: a value raised reaches the handlers added for its type, in the
// order they were added, and no other. Raising allocates nothing. Thread-safe: no (UI thread only).
class TypedHandlers
{
  public:
    template <class T> void add(std::type_identity_t<std::function<void(const T&)>> handler)
    {
        handlers_[std::type_index(typeid(T))].push_back(
            [handler = std::move(handler)](const void* value) { handler(*static_cast<const T*>(value)); });
    }
    template <class T> bool raise(const T& value) const { return raise(std::type_index(typeid(T)), &value); }
    // `value` points to an object of `type`. Returns whether a handler took it.
    bool raise(std::type_index type, const void* value) const;

  private:
    std::unordered_map<std::type_index, std::vector<std::function<void(const void*)>>> handlers_;
};

// What the UI thread routes to the features' UI sides; the controller holds it.
struct UiRoutes
{
    // Each feature's own commands, posted as app_command::FeatureCommand (FeatureCommand::of) to the
    // controller's queue, by their type.
    TypedHandlers commands;
    // The UI events the controller raises after its own handling (ui_events.hpp).
    TypedHandlers events;

    // Hands the command to the handlers of its type; none: it is dropped.
    void dispatch(const app_command::FeatureCommand& command) const
    {
        (void)commands.raise(command.type, command.command.get());
    }
};

// What a feature's UI side is given on the UI thread, once the window modules' context is being built and
// before any module is made; the references hold during the call only.
struct UiSideContext
{
    // What the program gives every feature (feature.hpp).
    const FeatureContext& program;
    // What start-up provides (`ui::DisplayViews`: the views of the refresh frame and the shown tracks),
    // found by type; what the feature provides here, the window modules find.
    ProvidedObjects& objects;
    // Where its commands are handled: the feature's threads post them to `program.ui_queue`
    // (FeatureCommand::of).
    UiRoutes& routes;
    // Run on the UI thread, in the order added, as the event loop ends: each begins its part's end without
    // waiting for it (the wait is a release step, Feature::add_releases).
    std::vector<std::function<void()>>& stops;
    // Run on the UI thread, in the order added, at every set-up of the main window's scene graph (one made
    // again sets up again), its OpenGL context current: an output that draws on a context of its own,
    // sharing the windows' names, starts there.
    std::vector<std::function<void()>>& main_window_set_ups;
};

} // namespace qm::services
