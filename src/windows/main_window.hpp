// The main window's interface to the program: its root properties and deck actions, over QML or recorded.
#pragma once

#include "ui/app_bridge.hpp"
#include "ui/deck_panel_actions.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_globals.hpp"
#include "ui/window_host.hpp"
#include "util/result.hpp"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace qm::windows {

// What start-up and the handlers use of the main window. Thread-safe: no (UI thread only).
class MainWindowInterface
{
  public:
    virtual ~MainWindowInterface() = default;

    virtual ui::AppBridge& app_bridge() = 0;
    // What the window's deck panels ask for (the main window module's answers).
    virtual ui::DeckPanelActions& deck_actions() = 0;
    virtual ui::UiScale& ui_scale() = 0;

    virtual void set_stacked_layout(bool stacked) = 0;
    virtual bool stacked_layout() const = 0;
    virtual void set_float_on_top(bool on_top) = 0;
    virtual bool float_on_top() const = 0;
    // visible_decks > 4, and that in the stacked layout (the compact header).
    virtual bool more_than_four_decks() const = 0;
    virtual bool wide_stacked() const = 0;
    // Asks the deck actions for `send_mediator_number(0, n)` unless n is above the visible deck count.
    virtual void main_window_select_deck(int n) = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool is_visible() const = 0;
};

// The main window built from MainWindow.qml in its own context: `backend` is the root's required
// property (the main window module's backend object), `deck_actions` the panels' context property; the
// window shares ownership of neither and they must outlive it.
class MainWindow : public QObject, public MainWindowInterface
{
    Q_OBJECT

  public:
    static Result<std::unique_ptr<MainWindow>> create(ui::UiEngine& ui, QObject& backend,
                                                      ui::DeckPanelActions& deck_actions);
    ~MainWindow() override;

    ui::WindowHost& host() { return *host_; }

    ui::AppBridge& app_bridge() override { return host_->app_bridge(); }
    ui::DeckPanelActions& deck_actions() override { return *deck_actions_; }
    ui::UiScale& ui_scale() override { return host_->ui_scale(); }
    void set_stacked_layout(bool stacked) override;
    bool stacked_layout() const override;
    void set_float_on_top(bool on_top) override;
    bool float_on_top() const override;
    bool more_than_four_decks() const override;
    bool wide_stacked() const override;
    void main_window_select_deck(int n) override;
    void show() override { host_->show(); }
    void hide() override { host_->hide(); }
    bool is_visible() const override { return host_->is_visible(); }

  private:
    MainWindow(std::unique_ptr<ui::WindowHost> host, ui::DeckPanelActions& deck_actions);

    std::unique_ptr<ui::WindowHost> host_;
    ui::DeckPanelActions* deck_actions_;
};

// A recording stand-in for handler tests: property writes are logged ("stacked_layout=true"), the
// bridge is real and the deck actions are the ones given (none: the base, which does nothing).
class FakeMainWindow : public MainWindowInterface
{
  public:
    explicit FakeMainWindow(ui::DeckPanelActions* deck_actions = nullptr);
    ~FakeMainWindow() override;

    std::vector<std::string> writes;
    int show_count = 0;
    int hide_count = 0;

    ui::AppBridge& app_bridge() override { return *bridge_; }
    ui::DeckPanelActions& deck_actions() override
    {
        return deck_actions_ != nullptr ? *deck_actions_ : *own_actions_;
    }
    ui::UiScale& ui_scale() override { return *scale_; }
    void set_stacked_layout(bool stacked) override;
    bool stacked_layout() const override { return stacked_layout_; }
    void set_float_on_top(bool on_top) override;
    bool float_on_top() const override { return float_on_top_; }
    bool more_than_four_decks() const override;
    bool wide_stacked() const override;
    void main_window_select_deck(int n) override;
    void show() override;
    void hide() override;
    bool is_visible() const override { return visible_; }

  private:
    std::unique_ptr<ui::AppBridge> bridge_;
    std::unique_ptr<ui::DeckPanelActions> own_actions_;
    ui::DeckPanelActions* deck_actions_;
    std::unique_ptr<ui::UiScale> scale_;
    bool stacked_layout_ = false;
    bool float_on_top_ = false;
    bool visible_ = false;
};

} // namespace qm::windows
