// The window manager's ping, sent from a test on its own X connection.
#include "support/gui_ping.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace qm::test {

// Measures how quickly a program's GUI answers by pinging its window over X and timing the
// replies. Attaching opens the connection and waits for a suitable window; starting then runs a
// thread that sends one ping at a time and adds its times to a list under a mutex. Callers drain
// that list at any moment and can reduce it to a percentile. The connection, its target window and
// the ping counter outlive a single run, so a pinger can be stopped and started again.
struct GuiPinger::Connection
{
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_window_t target = 0;
    xcb_atom_t wm_protocols = 0;
    xcb_atom_t net_wm_ping = 0;
    std::uint32_t next_id = 1;

    ~Connection()
    {
        if (c != nullptr) {
            xcb_disconnect(c);
        }
    }
};

namespace {

xcb_atom_t intern(xcb_connection_t* c, std::string_view name)
{
    // The 0 asks the server to create the atom if it does not exist yet, so a missing name still
    // gets a usable atom; NONE is left for a failed request.
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The 32-bit values of a window's property; empty when it has none.
std::vector<std::uint32_t> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    std::vector<std::uint32_t> values;
    auto* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 64), nullptr);
    // A window can vanish between the tree query and this request; the null reply then gives an
    // empty list, and the search goes on.
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes, so 12 bytes are 3 values. They are copied because `data` points
        // into the reply, which is freed next.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

bool viewable(xcb_connection_t* c, xcb_window_t window)
{
    auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    // Viewable means that the window and all its ancestors are mapped, so a program's hidden
    // helper windows are passed over.
    const bool mapped = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return mapped;
}

} // namespace

GuiPinger::GuiPinger(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

GuiPinger::~GuiPinger()
{
    // The thread uses the connection, the mutex and the samples, so it must have ended before
    // these members go.
    stop();
}

std::unique_ptr<GuiPinger> GuiPinger::attach(pid_t pid, std::chrono::milliseconds limit)
{
    auto connection = std::make_unique<Connection>();
    int screen_number = 0;
    connection->c = xcb_connect(nullptr, &screen_number);
    // xcb_connect returns a connection object even when it fails; the destructor of `connection`
    // releases it on this return.
    if (xcb_connection_has_error(connection->c) != 0) {
        return nullptr;
    }
    xcb_connection_t* c = connection->c;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    connection->root = screens.data->root;
    connection->wm_protocols = intern(c, "WM_PROTOCOLS");
    connection->net_wm_ping = intern(c, "_NET_WM_PING");
    const xcb_atom_t net_wm_pid = intern(c, "_NET_WM_PID");
    // The answers go to the root window, to whoever listens for its structure changes (or redirects
    // its children's, which only a window manager may).
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, connection->root, XCB_CW_EVENT_MASK, &mask);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The program may not have shown its window yet, so the root's direct children are listed anew
    // each round. A `limit` of zero returns null without a look.
    while (std::chrono::steady_clock::now() < deadline) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, connection->root), nullptr);
        if (tree != nullptr) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && connection->target == 0; ++i) {
                const auto owner = property32(c, children[i], net_wm_pid);
                const auto protocols = property32(c, children[i], connection->wm_protocols);
                // The process id alone is not enough: a window that does not list the ping among
                // its protocols promises no answer, and every wait would run to its limit.
                if (owner.size() == 1 && owner[0] == static_cast<std::uint32_t>(pid) &&
                    std::find(protocols.begin(), protocols.end(), connection->net_wm_ping) !=
                        protocols.end() &&
                    viewable(c, children[i])) {
                    connection->target = children[i];
                }
            }
            std::free(tree);
        }
        if (connection->target != 0) {
            return std::unique_ptr<GuiPinger>(new GuiPinger(std::move(connection)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

void GuiPinger::start(std::chrono::milliseconds period)
{
    // Assigning to a thread that is still joinable would terminate the process. stop() also leaves
    // `stopping_` set, so it has to be cleared before the new thread reads it.
    stop();
    stopping_ = false;
    thread_ = std::thread([this, period] { run(period); });
}

void GuiPinger::stop()
{
    // The flag goes up before the join, or the thread would not leave its loop. The join can last
    // until the next ping is due, as that sleep is not interrupted.
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::vector<std::chrono::milliseconds> GuiPinger::take_samples()
{
    std::lock_guard lock(mutex_);
    // Leaves the list empty, so each sample is handed out once, even while the thread goes on
    // adding.
    return std::exchange(samples_, {});
}

void GuiPinger::run(std::chrono::milliseconds period)
{
    using clock = std::chrono::steady_clock;
    // However long the program stays frozen, the pinger gives up on an answer after this.
    constexpr std::chrono::seconds kAnswerLimit{120};
    Connection& k = *connection_;
    const int fd = xcb_get_file_descriptor(k.c);
    auto due = clock::now();
    while (!stopping_) {
        std::this_thread::sleep_until(due);
        // The number runs on across restarts, so a late answer to an earlier ping never matches
        // the current one.
        const std::uint32_t id = k.next_id++;
        xcb_client_message_event_t ping;
        std::memset(&ping, 0, sizeof ping);
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = k.target;
        ping.type = k.wm_protocols;
        ping.data.data32[0] = k.net_wm_ping;
        ping.data.data32[1] = XCB_CURRENT_TIME;
        ping.data.data32[2] = k.target;
        ping.data.data32[3] = id; // the answer is the same message, so it carries this back
        xcb_send_event(k.c, 0, k.target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
        // xcb buffers requests; without the flush the ping could stay in this process while its
        // time runs.
        xcb_flush(k.c);
        const auto sent = clock::now();
        bool answered = false;
        while (!answered && !stopping_ && clock::now() < sent + kAnswerLimit) {
            // Empties xcb's own queue before polling: an event already read from the socket would
            // not make the descriptor readable again.
            while (xcb_generic_event_t* event = xcb_poll_for_event(k.c)) {
                // The top bit marks events sent by another client, as the answer is, so it is
                // masked off before the comparison.
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    answered = answered ||
                               (message->type == k.wm_protocols && message->data.data32[0] == k.net_wm_ping &&
                                message->data.data32[3] == id);
                }
                std::free(event);
            }
            if (!answered) {
                // The short poll lets the loop notice `stopping_` and the answer limit about every
                // 20 ms.
                pollfd readable{fd, POLLIN, 0};
                ::poll(&readable, 1, 20);
            }
        }
        if (!answered && !stopping_) {
            // Giving up ends the thread without a sample for this ping; those taken before it
            // stay, and stop() still joins.
            break;
        }
        // A ping still waiting when the pinger stops counts with the time it has waited so far.
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - sent);
        {
            std::lock_guard lock(mutex_);
            samples_.push_back(took);
            // One long wait also stands for the pings that would have been sent during it. With a
            // period of 100 ms, an answer after 350 ms adds 350, 250, 150 and 50, so a freeze
            // weighs by its length. `period` must be positive, here and in the division below.
            for (auto left = took - period; left > std::chrono::milliseconds(0); left -= period) {
                samples_.push_back(left);
            }
        }
        // The next ping falls on the first whole period after the answer: 350 ms at a period of
        // 100 gives 1 + 3, so 400 ms after `sent`.
        due = sent + period * (1 + took / period);
    }
}

std::chrono::milliseconds percentile(std::vector<std::chrono::milliseconds> samples, double fraction)
{
    if (samples.empty()) {
        return std::chrono::milliseconds(0);
    }
    std::sort(samples.begin(), samples.end());
    // Adding 0.5 rounds to the nearest index: for 10, 20, 30 and 40 ms, a fraction of 0.95 gives
    // 2.85 + 0.5, so index 3 and 40 ms. `fraction` is meant to lie between 0 and 1.
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

} // namespace qm::test
