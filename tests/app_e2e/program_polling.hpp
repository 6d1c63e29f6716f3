// The in-process whole-program tests' driver: the program runs its real start-up and event loop while
// a poll on the UI thread checks what the windows show and acts on them.
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/program.hpp"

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

} // namespace qm::app::test
