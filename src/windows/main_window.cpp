// Main window interface: root property access and callback relays over the QML window, and its fake.
#include "windows/main_window.hpp"

#include <QMetaMethod>

#include <utility>

namespace qm::windows {
namespace {

const char* const kMainWindowQml = "Quillmarsh/Main/MainWindow.qml";

bool visible_decks_above_four(const ui::AppBridge& bridge)
{
    return bridge.visible_decks() > 4;
}

} // namespace

Result<std::unique_ptr<MainWindow>> MainWindow::create(ui::UiEngine& ui)
{
    auto host = ui::WindowHost::create(ui, {ui::ui_qml_url(QString::fromLatin1(kMainWindowQml)), true});
    if (!host) {
        return Error{host.error()};
    }
    std::unique_ptr<MainWindow> window(new MainWindow(std::move(host.value())));
    if (auto connected = window->connect_callbacks(); !connected) {
        return Error{connected.error()};
    }
    return window;
}

MainWindow::MainWindow(std::unique_ptr<ui::WindowHost> host) : host_(std::move(host)) {}

MainWindow::~MainWindow() = default;

Result<void> MainWindow::connect_callbacks()
{
    QQuickWindow* window = host_->window();
    const QMetaObject* meta = window->metaObject();
    const auto relay_to = [&](const char* signature, auto&& bind) -> Result<void> {
        const int index = meta->indexOfSignal(signature);
        if (index < 0) {
            return Error{std::string("main window has no signal ") + signature};
        }
        auto* relay = new SignalRelay();
        relay->setParent(this);
        const bool with_bool = bind(*relay);
        const QMetaObject* relay_meta = relay->metaObject();
        const QMetaMethod slot =
            relay_meta->method(relay_meta->indexOfSlot(with_bool ? "fire_bool(bool)" : "fire()"));
        if (!QObject::connect(window, meta->method(index), relay, slot)) {
            return Error{std::string("cannot connect main window signal ") + signature};
        }
        return {};
    };
    const auto plain = [&](const char* signature, ui::CallbackSlot<void()>& slot) {
        return relay_to(signature, [&slot](SignalRelay& relay) {
            relay.on_fire = [&slot] { slot.raise(); };
            return false;
        });
    };

    if (auto r = relay_to("stacked_layout_changed(bool)",
                          [this](SignalRelay& relay) {
                              relay.on_fire_bool = [this](bool stacked) {
                                  callbacks.stacked_layout_changed.raise(stacked);
                              };
                              return true;
                          });
        !r) {
        return r;
    }
    const std::pair<const char*, ui::CallbackSlot<void()>*> plain_signals[] = {
        {"export_project()", &callbacks.export_project},
        {"import_project()", &callbacks.import_project},
        {"toggle_actions()", &callbacks.toggle_actions},
        {"toggle_chat()", &callbacks.toggle_chat},
        {"toggle_control()", &callbacks.toggle_control},
        {"open_cue_editor()", &callbacks.open_cue_editor},
        {"toggle_cue_list()", &callbacks.toggle_cue_list},
        {"toggle_cue_display()", &callbacks.toggle_cue_display},
        {"toggle_feedback()", &callbacks.toggle_feedback},
        {"toggle_midi_mapping()", &callbacks.toggle_midi_mapping},
        {"toggle_monitor()", &callbacks.toggle_monitor},
        {"edit_global_script()", &callbacks.edit_global_script},
        {"toggle_setlist()", &callbacks.toggle_setlist},
        {"open_settings()", &callbacks.open_settings},
        {"toggle_timecode_b()", &callbacks.toggle_timecode_b},
        {"toggle_timecode_overlay()", &callbacks.toggle_timecode_overlay},
    };
    for (const auto& [signature, slot] : plain_signals) {
        if (auto r = plain(signature, *slot); !r) {
            return r;
        }
    }
    return {};
}

void MainWindow::set_stacked_layout(bool stacked)
{
    host_->set_root_property("stacked_layout", stacked);
}

bool MainWindow::stacked_layout() const
{
    return host_->root_property("stacked_layout").toBool();
}

void MainWindow::set_float_on_top(bool on_top)
{
    host_->set_root_property("float_on_top", on_top);
}

bool MainWindow::float_on_top() const
{
    return host_->root_property("float_on_top").toBool();
}

bool MainWindow::more_than_four_decks() const
{
    return host_->root_property("more_than_four_decks").toBool();
}

bool MainWindow::wide_stacked() const
{
    return host_->root_property("wide_stacked").toBool();
}

void MainWindow::main_window_select_deck(int n)
{
    QMetaObject::invokeMethod(host_->window(), "main_window_select_deck", Q_ARG(QVariant, n));
}

FakeMainWindow::FakeMainWindow()
    : bridge_(std::make_unique<ui::AppBridge>()), scale_(std::make_unique<ui::UiScale>())
{
}

FakeMainWindow::~FakeMainWindow() = default;

void FakeMainWindow::set_stacked_layout(bool stacked)
{
    stacked_layout_ = stacked;
    writes.push_back(std::string("stacked_layout=") + (stacked ? "true" : "false"));
}

void FakeMainWindow::set_float_on_top(bool on_top)
{
    float_on_top_ = on_top;
    writes.push_back(std::string("float_on_top=") + (on_top ? "true" : "false"));
}

bool FakeMainWindow::more_than_four_decks() const
{
    return visible_decks_above_four(*bridge_);
}

bool FakeMainWindow::wide_stacked() const
{
    return stacked_layout_ && visible_decks_above_four(*bridge_);
}

void FakeMainWindow::main_window_select_deck(int n)
{
    if (n <= bridge_->visible_decks()) {
        bridge_->send_mediator_number(0, double(n));
    }
}

void FakeMainWindow::show()
{
    visible_ = true;
    ++show_count;
}

void FakeMainWindow::hide()
{
    visible_ = false;
    ++hide_count;
}

} // namespace qm::windows
