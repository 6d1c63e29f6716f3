// A dry run of adding a window: a "tally" window that only its module knows, with its own QML (in this
// folder), a backend whose one slot its QML's click reaches and a handler of its own, which sends
// through the program's context. Its module is one more entry of the program's module list; no central
// list names it, yet it opens by its name and its click reaches its handler.
#include "windows/windows_test_support.hpp"

#include "messages/mediator_message.hpp"
#include "support/build_paths.hpp"
#include "ui/root_signals.hpp"
#include "windows/program_windows.hpp"
#include "windows/window_module.hpp"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::windows {
namespace {

using namespace window_tests;

constexpr std::string_view kTally = "tally";

// The tally's handler: the program goes on or off air as the main window's On Air does; false when the
// mediator is gone or refuses the message.
bool send_tally(MediatorSender* mediator, bool on)
{
    return mediator != nullptr &&
           !mediator->post(mediator_message::Numeric{kMediatorKeyLive, 0, on ? 1.0 : 0.0});
}

// The tally window's class: any window over its QML, made from this folder's file.
class TallyWindow final : public ProgramWindow
{
  public:
    explicit TallyWindow(std::unique_ptr<ui::WindowHost> host) : ProgramWindow(std::move(host)) {}
    bool on_air() const { return root_property("on_air").toBool(); }
};

// The tally window's backend: its QML's `toggle_tally()` reaches the one slot, which asks the handler
// and lights the lamp once the program has the message.
class TallyBackend : public QObject
{
    Q_OBJECT

  public:
    TallyBackend(TallyWindow& window, std::function<bool(bool)> handler)
        : QObject(&window), window_(&window), handler_(std::move(handler))
    {
    }

  public slots:
    void toggle_tally()
    {
        if (!window_) {
            return;
        }
        const bool on = !window_->on_air();
        if (handler_(on)) {
            window_->set_root_property("on_air", on);
        }
    }

  private:
    QPointer<TallyWindow> window_;
    std::function<bool(bool)> handler_;
};

// The tally's module: what it needs of the program it takes from the context it is made with.
std::shared_ptr<WindowModule> make_tally_window_module(const controller::ProgramContext& program)
{
    return window_module(std::string(kTally), [program](WindowModuleContext& c) -> Result<void> {
        const auto qml = qm::test::source_dir() / "tests" / "windows" / "TallyWindow.qml";
        auto host = ui::WindowHost::create(c.ui, {QUrl::fromLocalFile(QString::fromStdString(qml.string()))});
        if (!host) {
            return Error{host.error()};
        }
        auto window = std::make_unique<TallyWindow>(std::move(host.value()));
        auto* backend = new TallyBackend(
            *window, [mediator = program.mediator](bool on) { return send_tally(mediator, on); });
        if (auto connected = ui::connect_root_signals(window->window(), *backend,
                                                      {{SIGNAL(toggle_tally()), SLOT(toggle_tally())}});
            !connected) {
            return connected;
        }
        c.windows.add_window(std::string(kTally), std::move(window), QSize(200, 120));
        return {};
    });
}

class TallyWindowModule : public WindowsTest
{
};

TEST_F(TallyWindowModule, OpensByItsNameAndItsClickReachesItsOwnHandler)
{
    WindowsDeps d = deps();
    // The one line a new window adds to the program's module list.
    d.modules.push_back(make_tally_window_module(program_));
    create(std::move(d));
    auto* tally = dynamic_cast<TallyWindow*>(set().find(kTally));
    ASSERT_NE(tally, nullptr);
    EXPECT_FALSE(tally->is_visible());

    windows_->open(kTally);
    ASSERT_TRUE(tally->is_visible());
    EXPECT_EQ(tally->size(), QSize(200, 120));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tally->window()));

    // Each click toggles the program's On Air through the tally's own handler; none of the frames'
    // window handlers is called.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        QTest::mouseClick(tally->window(), Qt::LeftButton, {}, QPoint(100, 60));
        EXPECT_EQ(tally->on_air(), on);
        EXPECT_EQ(effects(),
                  std::vector<std::string>{on ? "mediator Numeric(1,0,1)" : "mediator Numeric(1,0,0)"});
    }
    EXPECT_EQ(handlers_->calls, std::vector<std::string>{});

    // The top bar's toggle finds it by its name too.
    windows_->toggle(kTally);
    EXPECT_FALSE(tally->is_visible());
    windows_->toggle(kTally);
    EXPECT_TRUE(tally->is_visible());
}

} // namespace
} // namespace qm::windows

#include "module_dry_run_test.moc"
