// Main window interface: root property access over the QML window, and its fake.
#include "windows/main_window.hpp"

#include <QQmlContext>

#include <utility>

namespace qm::windows {
namespace {

// Reads and writes the main window's view state as properties of its QML root, keeping no C++
// copy. create() builds the host first and wraps it only on success, so a MainWindow starts with a
// host. Deck selection and the two deck-count flags are left to the QML, whereas the fake works
// them out from its own bridge's visible_decks() and records what handlers do to it.
const char* const kMainWindowQml = "Quillmarsh/MainWindow/MainWindow.qml";

bool visible_decks_above_four(const ui::AppBridge& bridge)
{
    // Strictly above: 4 visible decks give false, 5 give true.
    return bridge.visible_decks() > 4;
}

} // namespace

Result<std::unique_ptr<MainWindow>> MainWindow::create(ui::UiEngine& ui, QObject& backend,
                                                       ui::DeckPanelActions& deck_actions)
{
    ui::WindowSpec spec{ui::ui_qml_url(QString::fromLatin1(kMainWindowQml)), true};
    // QML requires a required property at creation, so `backend` has to be in the spec before the
    // host is made.
    spec.initial_properties.insert(QStringLiteral("backend"), QVariant::fromValue(&backend));
    auto host = ui::WindowHost::create(ui, spec, [&deck_actions](QQmlContext& context, QObject&) {
        context.setContextProperty(QStringLiteral("deck_actions"), &deck_actions);
    });
    if (!host) {
        return Error{host.error()};
    }
    // The constructor is private, out of std::make_unique's reach, hence the plain new. It gets
    // the same actions object the panels call, so deck_actions() and the QML agree.
    return std::unique_ptr<MainWindow>(new MainWindow(std::move(host.value()), deck_actions));
}

MainWindow::MainWindow(std::unique_ptr<ui::WindowHost> host, ui::DeckPanelActions& deck_actions)
    : host_(std::move(host)), deck_actions_(&deck_actions)
{
}

MainWindow::~MainWindow() = default;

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
    // An untyped QML function parameter is a QVariant and the call is matched by argument type, so
    // n goes as QVariant, not int.
    QMetaObject::invokeMethod(host_->window(), "main_window_select_deck", Q_ARG(QVariant, n));
}

// The do-nothing actions are made even when `deck_actions` is given; deck_actions() falls back on
// them for null.
FakeMainWindow::FakeMainWindow(ui::DeckPanelActions* deck_actions)
    : bridge_(std::make_unique<ui::AppBridge>()), own_actions_(std::make_unique<ui::DeckPanelActions>()),
      deck_actions_(deck_actions), scale_(std::make_unique<ui::UiScale>())
{
}

FakeMainWindow::~FakeMainWindow() = default;

void FakeMainWindow::set_stacked_layout(bool stacked)
{
    stacked_layout_ = stacked;
    // Logged on each call, even when the value stays the same, so tests can count repeated writes.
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
    // With 4 visible decks, n = 4 sends (0, 4.0) and n = 5 sends nothing.
    if (n <= bridge_->visible_decks()) {
        deck_actions().send_mediator_number(0, double(n));
    }
}

void FakeMainWindow::show()
{
    // The count rises even if the window is already visible, so it tells calls, not changes.
    visible_ = true;
    ++show_count;
}

void FakeMainWindow::hide()
{
    visible_ = false;
    ++hide_count;
}

} // namespace qm::windows
