// The window modules: each window (or family of windows) a module that makes its windows with their
// backend objects and handlers, given in one list at start-up.
#pragma once

#include "util/result.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm::ui {
class UiEngine;
}

namespace qm::windows {

struct WindowSet;
struct InitialWindowState;
class Windows;

// What a module is given while the windows are made. Thread-safe: no (UI thread only).
struct WindowModuleContext
{
    ui::UiEngine& ui;
    // The program's windows: the module puts its own in (the main window, the deck windows, or a named
    // entry of `named`); the modules before it in the list have put theirs.
    WindowSet& set;
    // The openers, the refresh's wake-up and the clock; a module registers the opener of its windows.
    Windows& windows;
    const InitialWindowState& initial;
};

// One window or family: its backend object (the QML element its QML calls), the handlers of its
// actions and the making of its windows. Made on the UI thread, once, in the list's order; an error
// ends start-up. Thread-safe: no (UI thread only).
class WindowModule
{
  public:
    virtual ~WindowModule() = default;
    virtual std::string_view name() const = 0;
    virtual Result<void> create(WindowModuleContext& context) = 0;
};

using WindowModuleList = std::vector<std::shared_ptr<WindowModule>>;

// A module that is its name and its making (what it needs of the program, captured by `make`).
std::shared_ptr<WindowModule> window_module(std::string name,
                                            std::function<Result<void>(WindowModuleContext&)> make);

} // namespace qm::windows
