// What the controller, the display refresh and the deck handlers use of the windows: one small
// interface per window kind and a directory that upgrades the weak handles on the UI thread.
#pragma once

#include "ui/app_bridge.hpp"
#include "ui/display_views.hpp"
#include "util/result.hpp"
#include "windows/main_window.hpp"

#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qm::controller {

// A window that shows decks through its own bridge copy (Monitor, deck windows, cue window,
// timecode overlay). Thread-safe: no (UI thread only).
class BridgeWindow
{
  public:
    virtual ~BridgeWindow() = default;
    virtual ui::AppBridge& app_bridge() = 0;
    virtual bool is_visible() const = 0;
    virtual Result<void> show() = 0;
    virtual void focus() = 0;
    virtual void request_redraw() = 0;
    // Sizes the window to its content's preferred size (`preferred_view_width` and `preferred_view_height`
    // of its QML) plus `margin` on each axis, within its minimum size; a window without them keeps its size.
    virtual void fit_to_content(int margin) { (void)margin; }
};

// The Timecode B window's four properties.
class TimecodeBView
{
  public:
    virtual ~TimecodeBView() = default;
    virtual bool is_visible() const = 0;
    virtual QString timecode_b_text() const = 0;
    virtual void set_timecode_b_text(const QString& text) = 0;
    virtual int timecode_b_deck() const = 0;
    virtual void set_timecode_b_deck(int deck) = 0;
    virtual int timecode_b_deck_count() const = 0;
    virtual void set_timecode_b_deck_count(int count) = 0;
    virtual bool timecode_b_live() const = 0;
    virtual void set_timecode_b_live(bool live) = 0;
};

// One setlist row: the four colon-separated parts of the start offset, the title and its index.
struct SetlistRow
{
    std::string frames;
    std::string hours;
    std::string minutes;
    std::string seconds;
    std::string title;
    std::int32_t index = 0;
    bool operator==(const SetlistRow&) const = default;
};

class SetlistView
{
  public:
    virtual ~SetlistView() = default;
    virtual bool is_visible() const = 0;
    virtual void set_setlist_rows(std::vector<SetlistRow> rows) = 0;
};

// Upgrades the program's weak window handles: each returns the window, or nothing once it has
// gone (or off the UI thread). Windows that are not built yet default to nothing.
// Thread-safe: no (UI thread only).
class ControllerWindows
{
  public:
    virtual ~ControllerWindows() = default;
    virtual windows::MainWindowInterface* main_window() = 0;
    virtual void request_main_redraw() {}
    virtual BridgeWindow* monitor_window() { return nullptr; }
    // Viewer deck index 0-5.
    virtual BridgeWindow* deck_window(std::size_t) { return nullptr; }
    virtual BridgeWindow* cue_window() { return nullptr; }
    virtual BridgeWindow* timecode_overlay_window() { return nullptr; }
    virtual TimecodeBView* timecode_b_window() { return nullptr; }
    virtual SetlistView* setlist_window() { return nullptr; }

    // The views that take the display refresh's frames and the shown tracks, subscribed at start-up by
    // the window modules that show them; the refresh and the track handlers raise them.
    ui::DisplayViews& views() { return views_; }

  private:
    ui::DisplayViews views_;
};

// The program's windows as the handlers registered at start-up see them: nothing until the UI attaches
// its directory once the windows exist, and nothing again once it detaches. The handlers are registered
// before any window exists (a control input acts without windows), so they hold this one; its views are
// its own, subscribed while the windows are made and kept across attach and detach.
// Thread-safe: attach and detach on the UI thread; reads from any thread see nothing or the attached
// directory, which gives nothing off the UI thread.
class AttachableWindows final : public ControllerWindows
{
  public:
    void attach(std::unique_ptr<ControllerWindows> directory)
    {
        owned_ = std::move(directory);
        current_.store(owned_.get(), std::memory_order_release);
    }
    void detach()
    {
        current_.store(nullptr, std::memory_order_release);
        owned_.reset();
    }

    windows::MainWindowInterface* main_window() override
    {
        auto* d = current();
        return d != nullptr ? d->main_window() : nullptr;
    }
    void request_main_redraw() override
    {
        if (auto* d = current()) {
            d->request_main_redraw();
        }
    }
    BridgeWindow* monitor_window() override { return call(&ControllerWindows::monitor_window); }
    BridgeWindow* deck_window(std::size_t index) override
    {
        auto* d = current();
        return d != nullptr ? d->deck_window(index) : nullptr;
    }
    BridgeWindow* cue_window() override { return call(&ControllerWindows::cue_window); }
    BridgeWindow* timecode_overlay_window() override
    {
        return call(&ControllerWindows::timecode_overlay_window);
    }
    TimecodeBView* timecode_b_window() override { return call(&ControllerWindows::timecode_b_window); }
    SetlistView* setlist_window() override { return call(&ControllerWindows::setlist_window); }

  private:
    ControllerWindows* current() const { return current_.load(std::memory_order_acquire); }
    template <class T> T* call(T* (ControllerWindows::*get)())
    {
        auto* d = current();
        return d != nullptr ? (d->*get)() : nullptr;
    }

    std::unique_ptr<ControllerWindows> owned_;
    std::atomic<ControllerWindows*> current_{nullptr};
};

} // namespace qm::controller
