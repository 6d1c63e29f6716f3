// The NDI output thread's body, start and bounded end.
#include "ndi/ndi_output_thread.hpp"

#include "logging/log.hpp"
#include "logging/panic.hpp"
#include "ndi/ndi_gl_target.hpp"

#include <QOffscreenSurface>
#include <QSurfaceFormat>
#include <QThread>

#include <fmt/format.h>
#include <pthread.h>
#include <spdlog/logger.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

namespace qm::ndi {

namespace {

// Runs the output loop on its own thread and ties that thread's life to the queue's sender.
// start_ndi_output shares a queue and an end flag between the two sides; the thread alternates
// between a pass and a timed wait on the queue, and leaves once the queue is closed and empty.
// Releasing the sender waits on the flag, and store_ndi_output makes that release happen outside
// the slot's lock.
const std::shared_ptr<spdlog::logger>& ndi_log()
{
    static const auto logger = log::logger("waveform_ndi");
    return logger;
}

// Whether the thread has ended, for the bounded wait of the release.
struct ThreadEnd
{
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;

    void set()
    {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex so that a waiter cannot miss it between testing the flag and
            // going to sleep.
            ended = true;
        }
        changed.notify_all();
    }
    bool wait_for(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        // The predicate covers an end that came before the wait as well as spurious wake-ups;
        // false means the limit passed first.
        return changed.wait_for(lock, limit, [this] { return ended; });
    }
};

// Called on the NDI thread, since a GL context is current on one thread at a time. A given factory
// wins over the surface.
Result<std::unique_ptr<NdiFrameTarget>> make_target(const NdiThreadConfig& config)
{
    if (config.make_target) {
        return config.make_target();
    }
    if (!config.surface) {
        return make_error("there is no offscreen surface");
    }
    auto target = GlNdiTarget::create(*config.surface);
    if (!target) {
        return make_error(target.error());
    }
    return std::unique_ptr<NdiFrameTarget>(std::move(target.value()));
}

void run_ndi_output_thread(const std::shared_ptr<NdiCommandQueue>& queue, const NdiThreadConfig& config)
{
    try {
        auto target = make_target(config);
        if (!target) {
            ndi_log()->error("Failed to start the NDI output: {}; nothing is sent", target.error());
            queue->close();
            return;
        }
        NdiOutputLoop loop(NdiLoopConfig{queue, config.live, std::make_shared<io::SteadyClock>(),
                                         std::move(target.value()), config.library, config.cache_dir});
        while (true) {
            const auto due = loop.step();
            // Tested after the pass, which has drained the queue, so commands posted before the
            // close are still applied.
            if (queue->is_closed_and_empty()) {
                break;
            }
            // Wakes for a command or at the due time. One command is applied here; the next pass
            // drains the others before it draws.
            if (auto command = queue->receive_until(due)) {
                loop.apply(std::move(*command));
            }
        }
    } catch (const std::exception& e) {
        // Unwinding has already destroyed the loop, and with it the sender and the runtime, before
        // this handler runs.
        queue->close();
        report_thread_panic(fmt::format("Failed to run the NDI output: {}", e.what()));
    } catch (...) {
        queue->close();
        report_thread_panic("Failed to run the NDI output: an unknown exception");
    }
    queue->close();
}

} // namespace

std::shared_ptr<QOffscreenSurface> make_ndi_surface()
{
    QSurfaceFormat format;
    // Matches the "#version 330 core" of the shaders.
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    auto* surface = new QOffscreenSurface();
    surface->setFormat(format);
    surface->create();
    // The NDI thread may hold the last handle; the surface is still deleted on its own thread.
    return std::shared_ptr<QOffscreenSurface>(surface, [](QOffscreenSurface* s) {
        // deleteLater hands the deletion to the event loop of the surface's thread.
        if (QThread::currentThread() == s->thread()) {
            delete s;
        } else {
            s->deleteLater();
        }
    });
}

std::shared_ptr<NdiCommandSender> start_ndi_output(NdiThreadConfig config)
{
    auto queue = make_ndi_command_queue();
    auto end = std::make_shared<ThreadEnd>();
    // Read before config is moved into the thread's closure below.
    const auto limit = config.join_limit;
    // Held here too, so that after the join the last handle goes on the releasing (UI) thread.
    auto surface = config.surface;
    auto thread = std::make_shared<std::thread>([queue, end, config = std::move(config)] {
        pthread_setname_np(pthread_self(), "ndi-output");
        run_ndi_output_thread(queue, config);
        // Comes last, so a join after it has little left to wait for. The flag is shared, so a
        // thread left behind can still set it.
        end->set();
    });
    return std::make_shared<NdiCommandSender>(queue, [thread, end, limit, surface] {
        if (end->wait_for(limit)) {
            thread->join();
            return;
        }
        ndi_log()->warn("The NDI output thread did not end within {} ms; it is left behind", limit.count());
        // A std::thread destroyed while joinable would terminate the program.
        thread->detach();
    });
}

void begin_ndi_output_stop(SharedNdiOutput& slot)
{
    std::shared_lock lock(slot.mutex);
    if (slot.output) {
        slot.output->begin_stop();
    }
}

void store_ndi_output(SharedNdiOutput& slot, std::shared_ptr<NdiOutput> output)
{
    {
        std::unique_lock lock(slot.mutex);
        std::swap(slot.output, output);
    }
    // This may wait for the old thread, up to its join limit; under the write lock it would hold
    // up restarts and other posts.
    output.reset();
}

} // namespace qm::ndi
