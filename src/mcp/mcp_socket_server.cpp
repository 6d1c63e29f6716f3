// The MCP server's listener and sessions.
#include "mcp/mcp_socket_server.hpp"

#include "logging/log.hpp"
#include "logging/rate_limit.hpp"
#include "mcp/mcp_protocol.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <span>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace qm::mcp {

namespace {

// Accepts local connections on one listener thread and serves each on a detached thread of its
// own, reading newline-ended requests and sending back whatever `answer_line` yields.
// `set_mcp_mode` opens the socket and starts the listener, which checks the peer's uid and the
// connection limit before it hands a descriptor to a session. The threads hold `Shared` by shared
// pointer, so a session that outlasts the bounded wait in `stop` still has its state. Shutdown
// keeps a fixed order: signal the eventfd, join the listener, shut the session sockets down, then
// wait for the session set to empty.
std::string errno_text(int error)
{
    return std::system_category().message(error);
}

// Blocks until the fd is readable; false when poll fails for good.
void drain_event(int fd)
{
    // The eventfd is non-blocking: a successful read resets any count to zero, and a count already
    // at zero gives EAGAIN, which ends the loop.
    std::uint64_t value = 0;
    while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

} // namespace

struct McpSocketServer::Shared
{
    std::atomic<std::uint8_t> mode{kModeDisabled};
    std::shared_ptr<spdlog::logger> log = log::logger("mcp");
    // The limits and the uid are set in the constructor, before any thread starts, and only read
    // afterwards, so they need no lock.
    std::size_t max_line_bytes = 0;
    std::size_t max_connections = 0;
    uid_t allowed_uid = 0;

    mutable std::mutex handles_mutex;
    ToolHandles handles;

    mutable std::mutex sessions_mutex;
    std::condition_variable sessions_ended;
    std::unordered_set<int> sessions;

    // Both limiters are used on the listener thread alone; the refusals for credentials, uid and
    // connection count share this one.
    log::RateLimit refused_limit;
    log::RateLimit accept_limit;

    // Returns a copy, so the lock is not held while a tool runs; a swapped handle counts from the
    // next line.
    ToolHandles current_handles() const
    {
        std::lock_guard lock(handles_mutex);
        return handles;
    }

    // Takes the connection on, unless it is over the limit.
    bool add_session(int fd)
    {
        std::lock_guard lock(sessions_mutex);
        // Count and insert share one lock. With a limit of 32 the 33rd connection gets false, and
        // its descriptor stays with the caller to close.
        if (sessions.size() >= max_connections) {
            return false;
        }
        sessions.insert(fd);
        return true;
    }

    void end_session(int fd)
    {
        // Erasing and closing under one lock means `shut_down_sessions` cannot hit a descriptor
        // number the system has already given to something else.
        std::lock_guard lock(sessions_mutex);
        sessions.erase(fd);
        ::close(fd);
        sessions_ended.notify_all();
    }

    // Wakes every session blocked on its socket; each then ends and closes its own descriptor.
    void shut_down_sessions()
    {
        std::lock_guard lock(sessions_mutex);
        for (const int fd : sessions) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
};

namespace {

using Shared = McpSocketServer::Shared;

bool send_all(int fd, std::string_view bytes, std::string& error)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a vanished client into an EPIPE error; without it SIGPIPE would by
        // default end the whole process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno_text(errno);
            return false;
        }
        if (n == 0) {
            error = "failed to write whole buffer";
            return false;
        }
        // A send may take only part: after 4096 of 10000 bytes, the next round offers the
        // remaining 5904.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Serves the connection line by line; the text of the error that ended it, or empty at end of stream.
std::string serve(Shared& shared, int fd)
{
    std::string buffer;
    std::size_t start = 0;   // the current line's first byte in `buffer`
    std::size_t scanned = 0; // bytes from `start` known to hold no line feed
    char chunk[8192];
    while (true) {
        // With "ab\ncd" buffered, the first pass serves "ab\n" and sets `start` to 3. The next
        // search fails, so "cd" moves to the front with `scanned` 2; once "e\n" arrives, the
        // search resumes at index 2 and finds the feed at 3.
        std::size_t line_feed = buffer.find('\n', start + scanned);
        bool at_end = false;
        while (line_feed == std::string::npos) {
            scanned = buffer.size() - start;
            // Checked before each read, so an endless line cannot grow the buffer past the limit
            // plus one chunk.
            if (scanned > shared.max_line_bytes) {
                return fmt::format("line longer than {} bytes", shared.max_line_bytes);
            }
            // Bytes are moved only when more input is needed; several lines from one chunk are
            // served in place.
            if (start > 0) {
                buffer.erase(0, start);
                start = 0;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return errno_text(errno);
            }
            if (n == 0) {
                at_end = true;
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            line_feed = buffer.find('\n', start + scanned);
        }
        // The view includes the line feed, except for a last line the client left unterminated,
        // which is still answered.
        const std::size_t end = at_end ? buffer.size() : line_feed + 1;
        const std::string_view line(buffer.data() + start, end - start);
        // Only the end of the stream gives an empty view, since a blank line still holds its line
        // feed.
        if (line.empty()) {
            return {};
        }
        // Catches a long line whose feed came in the same chunk as its excess. With a limit of 10,
        // ten characters plus the feed pass.
        if (line.size() - (at_end ? 0 : 1) > shared.max_line_bytes) {
            return fmt::format("line longer than {} bytes", shared.max_line_bytes);
        }
        if (find_utf8_fault(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()))) {
            return "stream did not contain valid UTF-8";
        }
        // Loaded once per line, so a mode change cannot take effect halfway through one request.
        const std::uint8_t mode = shared.mode.load();
        if (auto reply = answer_line(line, mode, shared.current_handles())) {
            std::string error;
            if (!send_all(fd, *reply, error)) {
                return error;
            }
        }
        if (at_end) {
            return {};
        }
        start = end;
        scanned = 0;
    }
}

void run_session(const std::shared_ptr<Shared>& shared, int fd)
{
    pthread_setname_np(pthread_self(), "mcp-session");
    try {
        const std::string ended = serve(*shared, fd);
        if (!ended.empty()) {
            shared->log->debug("MCP session ended: {}", ended);
        }
    } catch (const std::exception& e) {
        shared->log->error("Failed to serve an MCP connection: {}", e.what());
    }
    shared->end_session(fd);
}

// Whether the peer runs as the allowed user; a peer whose credentials cannot be read is refused.
bool peer_allowed(Shared& shared, int fd)
{
    // An abstract socket has no file permissions to keep other users out, so the kernel's record
    // of the peer's uid decides.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        if (const auto suppressed = shared.refused_limit.admit()) {
            shared.log->warn("MCP: refused a connection: its credentials are unreadable: {}{}",
                             errno_text(errno), log::suppressed_note(*suppressed));
        }
        return false;
    }
    if (peer.uid != shared.allowed_uid) {
        if (const auto suppressed = shared.refused_limit.admit()) {
            shared.log->warn("MCP: refused a connection from uid {} (pid {}): only uid {} may connect{}",
                             peer.uid, peer.pid, shared.allowed_uid, log::suppressed_note(*suppressed));
        }
        return false;
    }
    return true;
}

void accept_one(const std::shared_ptr<Shared>& shared, int listen_fd, int stop_fd)
{
    int fd = -1;
    do {
        // On Linux the accepted socket does not inherit the listener's non-blocking flag, so a
        // session's `recv` really waits.
        fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // The client may have gone between `poll` and the accept; the non-blocking listener then
        // returns here instead of hanging.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        }
        if (const auto suppressed = shared->accept_limit.admit()) {
            shared->log->warn("MCP: incoming connection failed: {}{}", errno_text(errno),
                              log::suppressed_note(*suppressed));
        }
        // The socket may stay readable (no descriptors left): pause, unless the stop comes first.
        pollfd stop{stop_fd, POLLIN, 0};
        (void)::poll(&stop, 1, 100);
        return;
    }
    if (!peer_allowed(*shared, fd)) {
        ::close(fd);
        return;
    }
    // Registered before its thread exists, so a stop that follows already counts this session.
    if (!shared->add_session(fd)) {
        if (const auto suppressed = shared->refused_limit.admit()) {
            shared->log->warn("MCP: refused a connection: {} connections are open{}", shared->max_connections,
                              log::suppressed_note(*suppressed));
        }
        ::close(fd);
        return;
    }
    try {
        std::thread([shared, fd] { run_session(shared, fd); }).detach();
    } catch (const std::system_error&) {
        // No session thread will run, so the slot and the descriptor are released here.
        shared->end_session(fd);
    }
}

void run_listener(const std::shared_ptr<Shared>& shared, int listen_fd, int stop_fd)
{
    pthread_setname_np(pthread_self(), "mcp-server");
    shared->log->info("MCP server listening");
    while (true) {
        pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // The stop is tested before the socket, so a connection pending at that moment is not
        // accepted.
        if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
            break;
        }
        if (fds[0].revents != 0) {
            try {
                accept_one(shared, listen_fd, stop_fd);
            } catch (const std::exception& e) {
                shared->log->error("Failed to accept an MCP connection: {}", e.what());
            }
        }
    }
    shared->log->info("MCP server stopped");
    ::close(listen_fd);
}

// The listening socket on the abstract name, or the system's error text.
int open_listener(const std::string& name, std::string& error)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno_text(errno);
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte of `sun_path` stays zero in front, which marks the name as abstract; a name too
    // long for the rest is cut.
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    // In an abstract name every counted byte matters, trailing zeros too, so the size covers just
    // the name: 2 + 1 + 28 = 31 for the default on Linux.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), size);
    if (bound != 0 && errno == EADDRINUSE) {
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), size);
    }
    if (bound != 0 || ::listen(fd, -1) != 0) {
        // Read before the close, which may overwrite errno.
        error = errno_text(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

McpSocketServer::McpSocketServer(ToolHandles handles, std::shared_ptr<scripting::LuaEngine> lua,
                                 McpServerOptions options)
    : options_(std::move(options)), lua_(std::move(lua)), shared_(std::make_shared<Shared>())
{
    shared_->handles = std::move(handles);
    shared_->max_line_bytes = options_.max_line_bytes;
    shared_->max_connections = options_.max_connections;
    shared_->allowed_uid = options_.allowed_uid.value_or(::getuid());
    stop_event_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

McpSocketServer::~McpSocketServer()
{
    stop();
    // `stop` has joined the listener by now, so no thread still polls this descriptor.
    if (stop_event_ >= 0) {
        ::close(stop_event_);
    }
}

void McpSocketServer::set_controller(std::shared_ptr<AppCommandSender> controller)
{
    std::lock_guard lock(shared_->handles_mutex);
    shared_->handles.controller = std::move(controller);
}

void McpSocketServer::set_scripts(std::shared_ptr<CommandSender<ScriptCommand>> scripts,
                                  std::shared_ptr<const scripting::ScriptState> state)
{
    // Both ends change under one lock, so a session cannot pair a new queue with an old state.
    std::lock_guard lock(shared_->handles_mutex);
    shared_->handles.scripts = std::move(scripts);
    shared_->handles.script_state = std::move(state);
}

void McpSocketServer::set_mcp_mode(std::uint8_t mode)
{
    if (lua_) {
        set_scripts(lua_->script_commands(), lua_->script_state());
    }
    std::lock_guard lock(mutex_);
    shared_->mode.store(mode);
    if (mode == kModeDisabled || stopped_) {
        disable_locked();
        return;
    }
    // A running listener needs no restart: sessions read the new mode from `Shared`.
    if (listener_.joinable()) {
        return;
    }
    if (stop_event_ < 0) {
        shared_->log->error("MCP: could not start listener: {}", "no stop event");
        return;
    }
    std::string error;
    const int fd = open_listener(options_.name, error);
    if (fd < 0) {
        shared_->log->error("MCP: could not start listener: {}", error);
        return;
    }
    // The listener polls the event without reading it, so the last stop's signal is still pending;
    // left there, it would end the new listener at once.
    drain_event(stop_event_);
    try {
        listener_ =
            std::thread([shared = shared_, fd, stop = stop_event_] { run_listener(shared, fd, stop); });
    } catch (const std::system_error& e) {
        shared_->log->error("MCP: could not spawn server thread: {}", e.what());
        ::close(fd);
    }
}

// The caller holds `mutex_`. The listener is joined before the sessions are shut down, so none can
// be added behind the sweep.
void McpSocketServer::disable_locked()
{
    if (listener_.joinable()) {
        const std::uint64_t one = 1;
        while (::write(stop_event_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        listener_.join();
    }
    shared_->shut_down_sessions();
}

void McpSocketServer::stop()
{
    std::lock_guard lock(mutex_);
    stopped_ = true;
    shared_->mode.store(kModeDisabled);
    disable_locked();
    // Taken only after `disable_locked`, which locks the same mutex itself. The wait releases it,
    // so sessions can remove themselves.
    std::unique_lock sessions(shared_->sessions_mutex);
    if (!shared_->sessions_ended.wait_for(sessions, options_.stop_wait,
                                          [&] { return shared_->sessions.empty(); })) {
        shared_->log->warn("MCP: {} sessions still running at shutdown", shared_->sessions.size());
    }
}

bool McpSocketServer::listening() const
{
    std::lock_guard lock(mutex_);
    // True from the thread's start until a disable or stop has joined it.
    return listener_.joinable();
}

std::size_t McpSocketServer::open_sessions() const
{
    std::lock_guard lock(shared_->sessions_mutex);
    return shared_->sessions.size();
}

} // namespace qm::mcp
