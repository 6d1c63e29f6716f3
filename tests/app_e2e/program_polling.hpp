// The in-process whole-program tests' driver: the program runs its real start-up and event loop while
// a poll on the UI thread checks what the windows show and acts on them.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "support/files.hpp"
#include "support/quick_items.hpp"
#include "windows/windows.hpp"

namespace qm::app::test {

// Runs the program with `seams`. Once its event loop runs, `poll` is called every 100 ms on the UI
// thread until it returns true (having ended the program, by closing the main window, itself). When
// that has not happened within `limit`, the loop ends with status 1 and `timed_out` is set. Returns
// the program's status; the timers are gone when it returns.
inline int run_program_polling(ProgramSeams& seams, std::chrono::milliseconds limit,
                               std::function<bool()> poll, bool& timed_out)
{
    std::unique_ptr<QTimer> poller;
    std::unique_ptr<QTimer> limiter;
    auto earlier = seams.on_step;
    seams.on_step = [&](std::string_view step) {
        if (earlier) {
            earlier(step);
        }
        if (step != "event loop") {
            return;
        }
        poller = std::make_unique<QTimer>();
        poller->setInterval(100);
        QObject::connect(poller.get(), &QTimer::timeout, [&] {
            if (poll()) {
                poller->stop();
            }
        });
        poller->start();
        limiter = std::make_unique<QTimer>();
        limiter->setSingleShot(true);
        QObject::connect(limiter.get(), &QTimer::timeout, [&] {
            timed_out = true;
            QCoreApplication::exit(1);
        });
        limiter->start(limit);
    };
    const int status = run_program(seams);
    poller.reset();
    limiter.reset();
    seams.on_step = std::move(earlier);
    return status;
}

// The steps of a whole-program test, taken one after another from a poll: a step's body runs on each
// poll until it returns true; one that sets `failure` ends the run there.
struct ProgramSteps
{
    std::vector<std::string> names;
    std::vector<std::function<bool()>> bodies;
    std::size_t at = 0;
    std::string failure;

    void add(std::string name, std::function<bool()> body)
    {
        names.push_back(std::move(name));
        bodies.push_back(std::move(body));
    }
    // Runs the steps that are due; true once every step is done or one has failed.
    bool run()
    {
        while (at < bodies.size() && failure.empty() && bodies[at]()) {
            ++at;
        }
        return at == bodies.size() || !failure.empty();
    }
    bool done() const { return at == bodies.size(); }
    // The name of the step waited for, or "nothing".
    std::string waiting() const { return at < names.size() ? names[at] : "nothing"; }
};

// Runs the program with `seams`, taking `steps` from its poll; once they are done or one has failed,
// the main window is closed, which ends the program. As run_program_polling otherwise.
inline int run_program_steps(ProgramSeams& seams, std::chrono::milliseconds limit, ProgramSteps& steps,
                             QtUi& ui, bool& timed_out)
{
    const auto poll = [&] {
        if (!steps.run()) {
            return false;
        }
        ui.windows()->set().main->host().window()->close();
        return true;
    };
    return run_program_polling(seams, limit, poll, timed_out);
}

// Whether the run of run_program_steps went through: no step failed, every one was done within the
// limit and the program ended with status 0. `context` (logs, what a step last saw) goes with a
// failure.
inline ::testing::AssertionResult steps_ran(const ProgramSteps& steps, int status, bool timed_out,
                                            const std::string& context)
{
    std::string problems;
    if (!steps.failure.empty()) {
        problems += steps.failure + " (at: " + steps.waiting() + ")\n";
    }
    if (timed_out) {
        problems += "timed out waiting for: " + steps.waiting() + "\n";
    } else if (!steps.done()) {
        problems += "waiting for: " + steps.waiting() + "\n";
    }
    if (status != (timed_out ? 1 : 0)) {
        problems += "the program ended with status " + std::to_string(status) + "\n";
    }
    if (problems.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << problems << context;
}

// The program's window named `name` as its window set finds it, as a W; null while it is not made.
template <class W = windows::ProgramWindow> W* program_window(QtUi& ui, std::string_view name)
{
    windows::Windows* w = ui.windows();
    return w != nullptr ? dynamic_cast<W*>(w->set().find(name)) : nullptr;
}

// The item named `name` in the program's window named `window`; null while either is not made.
inline QQuickItem* window_item(QtUi& ui, std::string_view window, const QString& name)
{
    windows::ProgramWindow* found = program_window(ui, window);
    return found != nullptr && found->window() != nullptr
               ? qm::test::find_item(found->window()->contentItem(), name)
               : nullptr;
}

// Whether the main window is made.
inline bool main_window_up(QtUi& ui)
{
    return ui.windows() != nullptr && ui.windows()->set().main;
}

// The main window's native window (once it is made).
inline QQuickWindow* main_window(QtUi& ui)
{
    return ui.windows()->set().main->host().window();
}

// The settings window's native window, and its item named `name`; null while they are not made.
inline QQuickWindow* settings_window(QtUi& ui)
{
    windows::ProgramWindow* found = program_window(ui, "settings");
    return found != nullptr ? found->window() : nullptr;
}
inline QQuickItem* settings_item(QtUi& ui, const char* name)
{
    return window_item(ui, "settings", QString::fromLatin1(name));
}

// Adds the step that opens Settings from the main window with Ctrl+, and, with a `tab` ("tab_3"),
// the step `tab_step` that clicks that tab once the window shows it.
inline void add_open_settings(ProgramSteps& steps, QtUi& ui, std::string tab_step = {},
                              const char* tab = nullptr)
{
    steps.add("Ctrl+, opens Settings", [&ui] {
        QTest::keyClick(main_window(ui), Qt::Key_Comma, Qt::ControlModifier);
        return true;
    });
    if (tab == nullptr) {
        return;
    }
    steps.add(std::move(tab_step), [&ui, tab] {
        QQuickWindow* window = settings_window(ui);
        QQuickItem* item = settings_item(ui, tab);
        if (window == nullptr || !window->isVisible() || item == nullptr) {
            return false;
        }
        qm::test::click(item);
        return true;
    });
}

// The tile of a settings choice row's tiles `choices` that shows `label`, or null.
inline QQuickItem* choice_tile(QQuickItem* choices, const QString& label)
{
    if (choices == nullptr) {
        return nullptr;
    }
    for (QQuickItem* child : choices->childItems()) {
        if (child->property("label").toString() == label) {
            return child;
        }
    }
    return nullptr;
}

// A JSON file as it is on disk now; discarded when it is missing or not whole.
inline nlohmann::json read_json(const std::filesystem::path& file)
{
    return nlohmann::json::parse(qm::test::read_text(file), nullptr, false);
}

} // namespace qm::app::test
