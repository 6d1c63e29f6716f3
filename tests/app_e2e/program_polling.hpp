// The in-process whole-program tests' driver: the program runs its real start-up and event loop while
// a poll on the UI thread checks what the windows show and acts on them.
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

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

} // namespace qm::app::test
