// The Link IO thread, its context and the process's joiner thread.
#include "net/link/platform/io_context.hpp"

#include "logging/log.hpp"
#include "messages/bounded_queue.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

namespace asio = boost::asio;

namespace qm::link {

namespace detail {

// The runtime as its handles see it: present from its build until the IO thread releases it.
struct RuntimeShared
{
    std::mutex mutex;
    asio::io_context* io = nullptr;
    BlockingPool* blocking = nullptr;
};

} // namespace detail

namespace {

using namespace std::chrono_literals;

// One a Link instance released on its own IO thread; more would wait only if the joiner were stuck.
constexpr std::size_t kJoinQueueCapacity = 16;

spdlog::logger& io_log()
{
    static const auto logger = log::target_logger(kIoContextLogTarget);
    return *logger;
}

struct Ready
{
    RuntimeHandle handle;
    io::QueueSender<io::Unit> shutdown_tx;
    io::QueueSender<io::Unit> request_tx;
};
struct BuildFailed
{
    std::string error;
};
using StartupReport = std::variant<std::monostate, Ready, BuildFailed>;
using StartupQueue = BoundedQueue<StartupReport>;

// The joiner and the sending end of its queue, made by the first context and kept for the life of the
// process. At exit the owner closes the queue and joins the joiner, which joins what was queued first.
class JoinServiceOwner
{
  public:
    ~JoinServiceOwner()
    {
        std::lock_guard lock(mutex);
        if (queue) {
            queue->close();
            joiner.join();
        }
    }

    std::mutex mutex;
    std::shared_ptr<JoinQueue> queue;
    JoinHandle joiner;
};

JoinServiceOwner& join_service()
{
    // The logger is made first so that it outlives the owner, whose joiner may still log at exit.
    io_log();
    static JoinServiceOwner owner;
    return owner;
}

std::mutex hooks_mutex;
testing::IoThreadHooks& hooks()
{
    static testing::IoThreadHooks current;
    return current;
}

void run_join_service(const std::shared_ptr<JoinQueue>& queue)
{
    for (;;) {
        auto handle = queue->receive_until(std::chrono::steady_clock::now() + 1h);
        if (handle) {
            if (handle->join()) {
                io_log().error("Link IO thread panicked during reentrant shutdown");
            }
        } else if (queue->is_closed_and_empty()) {
            return;
        }
    }
}

// Ends on the first of: the stop signal (a value, or its sender gone) and the closing of the request
// queue. No request is ever sent.
asio::awaitable<void> io_thread_select_loop(io::QueueReceiver<io::Unit> shutdown_rx,
                                            io::QueueReceiver<io::Unit> request_rx)
{
    using namespace asio::experimental::awaitable_operators;
    for (;;) {
        auto first = co_await (shutdown_rx.receive() || request_rx.receive());
        if (first.index() == 0 || !std::get<1>(first)) {
            co_return;
        }
    }
}

struct LinkRuntime
{
    asio::io_context io{1};
    BlockingPool blocking;
};

void run_link_io_thread(const std::shared_ptr<StartupQueue>& startup,
                        const testing::IoThreadHooks& test_hooks)
{
    // The creator sees the queue closed when this body ends without a report, however it ends.
    struct CloseStartup
    {
        const std::shared_ptr<StartupQueue>& queue;
        ~CloseStartup() { queue->close(); }
    } close_startup{startup};

    std::unique_ptr<LinkRuntime> runtime;
    std::optional<std::string> build_error = test_hooks.build_error ? test_hooks.build_error() : std::nullopt;
    if (!build_error) {
        try {
            runtime = std::make_unique<LinkRuntime>();
        } catch (const std::exception& e) {
            build_error = e.what();
        }
    }
    if (build_error) {
        (void)startup->try_send(BuildFailed{*build_error});
        return;
    }

    auto shared = std::make_shared<detail::RuntimeShared>();
    shared->io = &runtime->io;
    shared->blocking = &runtime->blocking;
    const auto executor = runtime->io.get_executor();
    auto [shutdown_tx, shutdown_rx] = io::make_queue<io::Unit>(executor, 1);
    auto [request_tx, request_rx] = io::make_queue<io::Unit>(executor);
    if (test_hooks.before_report) {
        test_hooks.before_report();
    }
    bool loop_ended = false;
    auto work = asio::make_work_guard(runtime->io); // the loop ends it, never a lack of work
    if (startup->try_send(Ready{RuntimeHandle(shared), std::move(shutdown_tx), std::move(request_tx)})) {
        asio::co_spawn(runtime->io, io_thread_select_loop(std::move(shutdown_rx), std::move(request_rx)),
                       [&](const std::exception_ptr&) {
                           loop_ended = true;
                           runtime->io.stop();
                       });
        while (!loop_ended) {
            try {
                runtime->io.run();
            } catch (const std::exception& e) {
                io_log().error("Failed to run Link task: {}", e.what());
            }
        }
    }
    // Every task still on the runtime is released without being resumed; handles refuse from here on.
    {
        std::lock_guard lock(shared->mutex);
        shared->io = nullptr;
        shared->blocking = nullptr;
    }
    work.reset();
    runtime->blocking.join();
    runtime.reset();
    if (test_hooks.after_loop) {
        test_hooks.after_loop();
    }
}

} // namespace

bool RuntimeHandle::spawn(asio::awaitable<void> task, std::function<void(std::exception_ptr)> done) const
{
    if (!shared_) {
        return false;
    }
    std::lock_guard lock(shared_->mutex);
    if (shared_->io == nullptr) {
        return false;
    }
    asio::co_spawn(*shared_->io, std::move(task), [done = std::move(done)](std::exception_ptr error) {
        if (done) {
            done(error);
            return;
        }
        if (!error) {
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            io_log().error("Failed to run Link task: {}", e.what());
        } catch (...) {
            io_log().error("Failed to run Link task: unknown error");
        }
    });
    return true;
}

bool RuntimeHandle::post(std::function<void()> call) const
{
    if (!shared_) {
        return false;
    }
    std::lock_guard lock(shared_->mutex);
    if (shared_->io == nullptr) {
        return false;
    }
    asio::post(*shared_->io, std::move(call));
    return true;
}

bool RuntimeHandle::alive() const
{
    if (!shared_) {
        return false;
    }
    std::lock_guard lock(shared_->mutex);
    return shared_->io != nullptr;
}

asio::any_io_executor RuntimeHandle::executor() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->io->get_executor();
}

BlockingPool& RuntimeHandle::blocking_pool() const
{
    std::lock_guard lock(shared_->mutex);
    return *shared_->blocking;
}

IoContext::IoContext(IoContext&& other) noexcept
    : runtime_handle_(std::move(other.runtime_handle_)), shutdown_tx_(std::exchange(other.shutdown_tx_, {})),
      join_service_tx_(std::move(other.join_service_tx_)), request_tx_(std::exchange(other.request_tx_, {})),
      thread_(std::exchange(other.thread_, {}))
{
}

IoContext::~IoContext()
{
    shutdown_link_io(*this);
}

Result<IoContext> create_io_context()
{
    std::shared_ptr<JoinQueue> join_tx;
    {
        JoinServiceOwner& service = join_service();
        std::lock_guard lock(service.mutex);
        if (!service.queue) {
            auto queue = std::make_shared<JoinQueue>(kJoinQueueCapacity, "The Link thread joiner's queue");
            auto joiner = spawn_thread(kJoinerThreadName, [queue] { run_join_service(queue); });
            if (!joiner) {
                return Error{joiner.error()};
            }
            service.queue = std::move(queue);
            service.joiner = std::move(*joiner);
        }
        join_tx = service.queue;
    }

    testing::IoThreadHooks test_hooks;
    {
        std::lock_guard lock(hooks_mutex);
        test_hooks = hooks();
    }
    auto startup = std::make_shared<StartupQueue>(1, "The Link IO start-up queue");
    auto thread =
        spawn_thread(kIoThreadName, [startup, test_hooks] { run_link_io_thread(startup, test_hooks); });
    if (!thread) {
        return Error{thread.error()};
    }

    std::optional<StartupReport> report;
    while (!report && !startup->is_closed_and_empty()) {
        report = startup->receive_until(std::chrono::steady_clock::now() + 1h);
    }
    startup->close();
    if (report) {
        if (auto* ready = std::get_if<Ready>(&*report)) {
            IoContext context;
            context.runtime_handle_ = std::move(ready->handle);
            context.shutdown_tx_.emplace(std::move(ready->shutdown_tx));
            context.join_service_tx_ = std::move(join_tx);
            context.request_tx_.emplace(std::move(ready->request_tx));
            context.thread_.emplace(std::move(*thread));
            return context;
        }
    }
    // Released by the failing body: its stop signal and request queue went with its runtime.
    const bool panicked = thread->join();
    if (panicked) {
        return make_error("Link IO startup panicked");
    }
    if (report) {
        if (const auto* failed = std::get_if<BuildFailed>(&*report)) {
            return make_error(failed->error);
        }
    }
    return make_error("Link IO startup channel closed");
}

void shutdown_link_io(IoContext& context)
{
    if (auto shutdown_tx = std::exchange(context.shutdown_tx_, std::nullopt)) {
        (void)shutdown_tx->try_send(io::Unit{});
    }
    auto thread = std::exchange(context.thread_, std::nullopt);
    if (!thread || !thread->joinable()) {
        return;
    }
    if (thread->id() != std::this_thread::get_id()) {
        if (thread->join()) {
            io_log().error("Link IO thread panicked during shutdown");
        }
        return;
    }
    if (!context.join_service_tx_ || !context.join_service_tx_->try_send(std::move(*thread))) {
        io_log().warn("Link join service disconnected; detaching the IO thread");
    }
}

namespace testing {

void set_io_thread_hooks(IoThreadHooks hooks_to_set)
{
    std::lock_guard lock(hooks_mutex);
    hooks() = std::move(hooks_to_set);
}

} // namespace testing

} // namespace qm::link
