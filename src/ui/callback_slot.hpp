// CallbackSlot: one handler per UI callback, taken out of its slot while it runs.
#pragma once

#include <QPointer>
#include <QThread>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace qm::ui {

[[noreturn]] inline void callback_fatal(const char* message)
{
    spdlog::critical("{}", message);
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

template <class Signature> class CallbackSlot;

// Raising takes the handler out, calls it and puts it back, so a handler that raises its own
// callback re-enters nothing, and installing a handler while one runs is a programming fault.
// Thread-safe: no (UI thread only).
template <class R, class... Args> class CallbackSlot<R(Args...)>
{
  public:
    using Handler = std::function<R(Args...)>;

    void set(Handler handler)
    {
        handler_ = std::move(handler);
        installed_while_running_ = running_ > 0;
    }

    bool has_handler() const { return static_cast<bool>(handler_); }

    // Without a handler (none installed, or it is running now) this does nothing and yields R{}.
    R raise(Args... args)
    {
        if (!handler_) {
            return R();
        }
        Handler handler = std::move(handler_);
        handler_ = nullptr;
        ++running_;
        struct PutBack
        {
            CallbackSlot& slot;
            Handler& handler;
            ~PutBack()
            {
                --slot.running_;
                if (slot.installed_while_running_ || slot.handler_) {
                    callback_fatal("Callback Handler set while called");
                }
                slot.handler_ = std::move(handler);
            }
        } put_back{*this, handler};
        try {
            return handler(std::forward<Args>(args)...);
        } catch (const std::exception& e) {
            spdlog::error("Failed to run callback handler: {}", e.what());
        } catch (...) {
            spdlog::error("Failed to run callback handler: unknown exception");
        }
        return R();
    }

  private:
    Handler handler_;
    int running_ = 0;
    bool installed_while_running_ = false;
};

// Wraps a handler so it acts only while `target` exists and only on the target's thread; a raise
// after the window is gone, or from another thread, does nothing (and yields R{}).
template <class Target, class F> auto guarded(Target* target, F handler)
{
    QPointer<Target> weak(target);
    return [weak, handler = std::move(handler)](auto&&... args) mutable {
        using R = std::invoke_result_t<F&, Target&, decltype(args)...>;
        if (weak.isNull() || QThread::currentThread() != weak->thread()) {
            return R();
        }
        return handler(*weak, std::forward<decltype(args)>(args)...);
    };
}

} // namespace qm::ui
