// The sharing client's sender task.
#include "sharing/sharing_sender.hpp"

#include "io/ticker.hpp"
#include "logging/net_log.hpp"
#include "net/manager/task_handle.hpp"
#include "sharing/task_waits.hpp"
#include "sharing/waveform_upload.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <random>
#include <utility>

namespace asio = boost::asio;

namespace qm::sharing {

using log::net_log;

namespace {

// Keeps the low 23 bits, so the tick count runs to 8388607 and then starts again at 0.
constexpr std::uint64_t kTs23Mask = 0x7FFFFF;

using Wakeup = asio::experimental::channel<void(boost::system::error_code)>;

// What the sender shares with its path tasks; they hold it too, so a task left running past the
// shutdown wait never reaches a list that is gone.
struct SenderShared
{
    // The path tasks hold references to this list and to `nodes`, so neither may be moved or freed
    // while a task runs.
    PathList paths;
    NodeList nodes{std::nullopt};
    // A coroutine lambda reads its captures through the lambda object, so the callables must stay
    // here as long as a task made by them may run.
    RoomPathTask room_path;
    AlternatePathTask alternate;
};

// One spawned task's end, seen by the shutdown wait.
struct TaskEnd
{
    bool done = false;
};

// `shared` is a by-value parameter and so lives in this coroutine's frame. That keeps the lists
// the task refers to alive until the task has finished, even after the sender itself has returned.
asio::awaitable<void> holding(std::shared_ptr<SenderShared> shared, asio::awaitable<void> task)
{
    (void)shared;
    co_await std::move(task);
}

// Starts the task and returns a flag for its end. `name` is kept as a view until the task ends, so
// it must refer to text that lives that long, such as a literal. An exception is logged here and
// does not reach the sender.
std::shared_ptr<TaskEnd> spawn_path_task(const asio::any_io_executor& executor,
                                         std::shared_ptr<SenderShared> shared, asio::awaitable<void> task,
                                         std::shared_ptr<Wakeup> ends, std::string_view name)
{
    auto end = std::make_shared<TaskEnd>();
    asio::co_spawn(executor, holding(std::move(shared), std::move(task)),
                   [end, ends, name](std::exception_ptr error) {
                       if (error) {
                           try {
                               std::rethrow_exception(error);
                           } catch (const std::exception& e) {
                               net_log().error("Failed to run the skerrowlane {} task: {}", name, e.what());
                           } catch (...) {
                               net_log().error("Failed to run the skerrowlane {} task: unknown error", name);
                           }
                       }
                       // Set before the wake-up is sent, so that a shutdown wait woken by it finds
                       // the flag already true.
                       end->done = true;
                       ends->try_send(boost::system::error_code{});
                   });
    return end;
}

// The hello goes first on every path. A mode that cannot be encoded leaves the hello sent.
void send_hello_and_mode(const PathList& paths, const std::array<std::uint8_t, kHelloSize>& hello,
                         std::uint8_t mode)
{
    send_path_datagram(paths, hello);
    if (auto message = encode_mode_envelope(mode)) {
        send_path_datagram(paths, *message);
    }
}

// A link that yields no upload connection ends this task at once, with nothing uploaded. The link,
// reader and report writer are owned by the coroutine, but `clock` is a reference and must outlive
// it.
asio::awaitable<void> upload_over_quic(std::shared_ptr<PathLink> link, UploadListReader uploads,
                                       UploadReportSender reports, io::Clock& clock)
{
    if (auto connection = quic_upload_connection(std::move(link))) {
        co_await upload_waveform(std::move(connection), std::move(uploads), std::move(reports), clock);
    }
}

} // namespace

// The stamp comes from the path whose clock estimate has the smallest error bound; on a tie the
// earlier path in the list wins. With bounds of 900, 400 and 400 the second path is chosen. An
// empty list gives 0.
std::uint32_t compute_ts23(const PathList& paths, std::uint64_t now_micros)
{
    if (paths.empty()) {
        return 0;
    }
    const PathClock* chosen = nullptr;
    for (const PathEntry& entry : paths) {
        const PathClock* clock = entry.clock.get();
        if (clock != nullptr && clock->has_estimate &&
            (chosen == nullptr || clock->bound_us < chosen->bound_us)) {
            chosen = clock;
        }
    }
    // No path has an estimate yet, so the first path's offset is used as it stands.
    if (chosen == nullptr) {
        chosen = paths.front().clock.get();
    }
    const std::int64_t offset = chosen != nullptr ? chosen->offset_us : 0;
    // The sum is signed because the offset can be negative and larger than the time: an offset of
    // -5000 with a time of 3000 gives -2000, which is sent as 0 instead of wrapping to a huge
    // value.
    const std::int64_t sum = offset + static_cast<std::int64_t>(now_micros);
    if (sum < 0) {
        return 0;
    }
    // Divided first and masked after, so the wrap happens in ticks: tick 8388610 becomes 2.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(sum) / kMicrosPerTick) & kTs23Mask);
}

// Only records the levels; sending is left to on_tick. The first known levels keep the counter as
// it is, equal levels change nothing, and differing ones add one: 10, 10, 20 on one fader gives
// counts 0, 0, 1.
void OnAirSchedule::apply_levels(const std::optional<std::vector<std::uint8_t>>& levels)
{
    if (!levels) {
        return;
    }
    if (!state_.levels) {
        state_.levels = *levels;
        changed_ = true;
        return;
    }
    if (*state_.levels == *levels) {
        return;
    }
    ++state_.seq;
    state_.levels = *levels;
    changed_ = true;
}

// Answers whether to send the current levels now, at most once per tick. A change comes before a
// resend, and a resend before the keep-alive.
bool OnAirSchedule::on_tick(io::Clock::time_point now)
{
    if (!state_.levels) {
        return false;
    }
    if (changed_) {
        // `changed_` stays set, so a later tick sends whatever is newest then. Three changes
        // within the gap go out as one message whose counter is three higher.
        if (last_sent_ && now < *last_sent_ + kOnAirMinGap) {
            return false;
        }
        changed_ = false;
        last_sent_ = now;
        // Replaces what was left of the previous change's resends, so both are counted from this
        // send.
        resends_ = {now + kOnAirFirstResend, now + kOnAirSecondResend};
        return true;
    }
    for (auto it = resends_.begin(); it != resends_.end(); ++it) {
        if (now >= *it) {
            // Returning at once matters, since the erase invalidates the iterator. If both resends
            // are due, the second waits for the next tick. `last_sent_` is not moved, so resends
            // do not put off the keep-alive.
            resends_.erase(it);
            return true;
        }
    }
    if (last_sent_ && now - *last_sent_ >= kOnAirKeepAlive) {
        last_sent_ = now;
        return true;
    }
    return false;
}

// The returned callable keeps its own copy of `seams`. Calling it only creates the path's
// awaitable; nothing runs until that is spawned.
RoomPathTask real_room_path_task(PathSeams seams)
{
    return [seams](std::string room_host, PathList& paths, ConnectionSender connections,
                   NodeList& node_writer, io::StopToken stop) {
        return run_skerrowlane_room_path(std::move(room_host), paths, std::move(connections), node_writer,
                                         std::move(stop), seams);
    };
}

// Differs from the room path in getting a reader of the node list, not the writable list, so an
// alternate path can watch the nodes but not publish them.
AlternatePathTask real_alternate_task(PathSeams seams)
{
    return [seams](std::string room_host, PathList& paths, ConnectionSender connections, NodeListReader nodes,
                   io::StopToken stop) {
        return run_skerrowlane_alternate(std::move(room_host), paths, std::move(connections),
                                         std::move(nodes), std::move(stop), seams);
    };
}

WaveformSeams real_waveform_seams(asio::any_io_executor worker,
                                  std::optional<std::filesystem::path> config_dir, io::Clock& clock)
{
    // `clock` is captured by reference and must outlive the uploads started through this callable,
    // including detached ones.
    UploadTask upload = [&clock](std::shared_ptr<PathLink> link, UploadListReader uploads,
                                 UploadReportSender reports) {
        return upload_over_quic(std::move(link), std::move(uploads), std::move(reports), clock);
    };
    return WaveformSeams{worker_scan_runner(std::move(worker), std::move(config_dir)),
                         [] { return std::chrono::system_clock::now(); }, std::move(upload)};
}

std::uint64_t system_wall_clock_ms()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A system time before the epoch would turn into a huge unsigned number, so it is given as 0.
    if (since.count() < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Spawns the path and announce tasks, then handles one event at a time until the shutdown channel
// fires or ends. Paths add themselves to the shared list and hand their link over through a queue;
// the loop greets each new link and sends feed messages, levels and hellos over the list. It ends
// by stopping its tasks and waiting a limited time for them.
asio::awaitable<void> run_skerrowlane_sender(SharingClientArgs args, std::string domain, SenderSeams seams)
{
    using namespace asio::experimental::awaitable_operators;
    const auto executor = co_await asio::this_coro::executor;

    const std::string room_host = args.room_code + "." + domain;
    // Stamp and sender id are taken once, before any path is up, so hellos on a reconnected path
    // carry the same values as earlier ones. A missing source gives 0 or a default id.
    const std::uint64_t start_stamp = seams.wall_clock_ms ? seams.wall_clock_ms() : 0;
    const SenderId sender_id = seams.sender_id ? seams.sender_id() : SenderId{};

    auto shared = std::make_shared<SenderShared>();
    shared->room_path = std::move(seams.room_path);
    shared->alternate = std::move(seams.alternate);
    auto connection_queue = io::make_queue<std::shared_ptr<PathLink>>(executor);
    ConnectionSender connection_writer = std::move(connection_queue.first);
    ConnectionReceiver connections = std::move(connection_queue.second);
    auto stop_channel = io::make_stop_channel(executor);
    io::StopSource stop_source = std::move(stop_channel.first);
    io::StopToken stop_token = std::move(stop_channel.second);
    // Holds one wake-up per task end. At most three tasks are spawned with it, so with room for 4
    // no end is lost for lack of space.
    auto ends = std::make_shared<Wakeup>(executor, 4);

    std::vector<std::shared_ptr<TaskEnd>> tasks;
    if (shared->room_path) {
        tasks.push_back(spawn_path_task(
            executor, shared,
            shared->room_path(room_host, shared->paths, connection_writer, shared->nodes, stop_token), ends,
            "room path"));
    }
    if (shared->alternate) {
        // A reader that has seen no version yet: the first list (version 1) is news to it.
        NodeListReader alternate_nodes = shared->nodes.reader();
        tasks.push_back(spawn_path_task(executor, shared,
                                        shared->alternate(room_host, shared->paths, connection_writer,
                                                          std::move(alternate_nodes), stop_token),
                                        ends, "alternate"));
    }
    // Drops the sender's own writer so that only the path tasks keep the queue open. Otherwise the
    // loop could not see it end once they are gone.
    connection_writer = ConnectionSender(nullptr);

    // The waveforms: the announce task owns the upload list's writer; new paths get readers of it.
    auto upload_list = std::make_shared<UploadList>(UploadListValue{});
    // Must be taken before `upload_list` is moved into the announce task below.
    const UploadListReader upload_reader = upload_list->reader();
    auto report_queue = io::make_queue<WaveformKey>(executor);
    const UploadReportSender report_writer = std::move(report_queue.first);
    // Shared with the announce task, so a path that comes up later is sent the last announce at
    // once. While it is empty, greet sends none.
    LastAnnounceSlot last_announce = std::make_shared<std::optional<std::vector<std::uint8_t>>>();
    if (seams.waveforms.scan) {
        AnnounceSeams announce{seams.clock, seams.waveforms.utc_now, seams.random, seams.waveforms.scan};
        tasks.push_back(spawn_path_task(
            executor, shared,
            announce_waveforms(args.deck_titles, stop_token, shared->paths, std::move(upload_list),
                               std::move(report_queue.second), last_announce, std::move(announce)),
            ends, "waveform announce"));
    }

    OnAirSchedule onair(random_u32(seams.random));
    // Levels known already count as a change, so they go out on the first onair tick.
    onair.apply_levels(args.fader_levels.borrow_and_update());

    io::CatchUpTicker hello_timer(seams.clock, kHelloPeriod);
    io::CatchUpTicker onair_timer(seams.clock, kOnAirTick);

    FairPick pick(random_u32(seams.random));

    // Cleared when a source has ended. An ended source counts as ready, so without these flags it
    // would be picked again and again and the loop would spin.
    bool connections_open = true;
    bool levels_open = true;
    bool feed_open = true;

    // The role is read anew for each hello, so a change made while running shows in the next one.
    const auto hello = [&] { return build_hello(args.role->load(), start_stamp, sender_id); };
    const auto send_onair = [&] {
        if (auto message = encode_onair_envelope(onair.state())) {
            send_path_datagram(shared->paths, *message);
        }
    };
    // Brings one new link up to date without waiting for the timers. Refused sends are ignored:
    // hello and mode are repeated by the hello timer, and levels by the keep-alive.
    const auto greet = [&](const std::shared_ptr<PathLink>& link) {
        if (!link) {
            return;
        }
        const auto greeting = hello();
        (void)link->send_datagram(greeting);
        if (auto mode = encode_mode_envelope(args.mode->load())) {
            (void)link->send_datagram(*mode);
        }
        if (auto levels = encode_onair_envelope(onair.state())) {
            (void)link->send_datagram(*levels);
        }
        if (*last_announce) {
            (void)link->send_datagram(**last_announce);
        }
        if (seams.waveforms.upload) {
            // Not waited for: it ends with its connection or with the upload list's writer.
            net::spawn_detached(executor, seams.waveforms.upload(link, upload_reader, report_writer),
                                "the skerrowlane upload task");
        }
    };
    const auto send_feed = [&](const web::FeedMessage& message) {
        // Only these two messages carry time. The others pass 0, which build_feed_datagram does
        // not read for them. One stamp serves every path.
        const bool stamped = std::holds_alternative<web::feed_message::LiveTimecode>(message) ||
                             std::holds_alternative<web::feed_message::DeckTimecode>(message);
        const std::uint32_t ts23 =
            stamped ? compute_ts23(shared->paths, seams.client_clock.client_clock_micros()) : 0;
        if (auto datagram = build_feed_datagram(message, ts23)) {
            send_path_datagram(shared->paths, *datagram);
        }
    };

    // The values are the indices that `pick` tries, so `event_count` must stay last.
    enum Source : unsigned
    {
        stop_event,
        connection_event,
        hello_event,
        levels_event,
        onair_event,
        feed_event,
        event_count
    };
    // Only looks and takes nothing, since a source found ready may not be the one chosen. The end
    // of a source counts as ready so that its branch below can close it.
    const auto ready = [&](unsigned source) {
        switch (source) {
        case stop_event:
            return args.shutdown->size() > 0 || args.shutdown->ended();
        case connection_event:
            return connections_open && (connections.size() > 0 || connections.ended());
        case hello_event:
            return hello_timer.next_deadline() <= seams.clock.now();
        case levels_event:
            return levels_open && (args.fader_levels.has_changed() || args.fader_levels.writer_gone());
        case onair_event:
            return onair_timer.next_deadline() <= seams.clock.now();
        case feed_event:
            return feed_open && (args.feed.size() > 0 || args.feed.ended());
        default:
            return false;
        }
    };

    for (;;) {
        // One event per pass; when several are ready the look starts at a random one.
        const std::optional<unsigned> chosen = pick.next(event_count, ready);
        if (!chosen) {
            // Nothing ready: wait until something is, taking nothing (a wait that loses the race must not
            // lose an item, a tick or a change), then scan again.
            auto levels_probe = args.fader_levels;
            (void)co_await (args.shutdown->wait_ready() ||
                            while_open(connections_open, connections.wait_ready()) ||
                            seams.clock.sleep_until(hello_timer.next_deadline()) ||
                            while_open(levels_open, levels_probe.changed()) ||
                            seams.clock.sleep_until(onair_timer.next_deadline()) ||
                            while_open(feed_open, args.feed.wait_ready()));
            continue;
        }
        // The stop has no priority in the pick, so a few other events may still be handled before
        // it is chosen.
        if (*chosen == stop_event) {
            break;
        }
        switch (*chosen) {
        case connection_event:
            // The source was ready, so getting nothing means the queue has ended, not that it is
            // empty for now.
            if (auto link = connections.try_receive()) {
                greet(*link);
            } else {
                connections_open = false;
            }
            break;
        case hello_event:
            // The deadline has passed already, so this takes the due tick and moves the deadline
            // on. Without it the event would stay ready on every pass.
            co_await hello_timer.tick();
            send_hello_and_mode(shared->paths, hello(), args.mode->load());
            break;
        case levels_event:
            // A change is taken before the writer's end, so the last levels of a writer that has
            // gone are still used; a later pass then closes the source.
            if (args.fader_levels.has_changed()) {
                onair.apply_levels(args.fader_levels.borrow_and_update());
            } else {
                levels_open = false;
            }
            break;
        case onair_event:
            co_await onair_timer.tick();
            if (onair.on_tick(seams.clock.now())) {
                send_onair();
            }
            break;
        // Only the feed is left here, as the stop has already left the loop.
        default:
            if (auto message = args.feed.try_receive()) {
                send_feed(*message);
            } else {
                feed_open = false;
            }
            break;
        }
    }

    // Shut down: the stop signal, then at most 2 s for the path tasks, in their order.
    stop_source.request_stop();
    // One deadline for all tasks together: if the first takes 1.5 s to end, the others have 0.5 s
    // left.
    const auto deadline = seams.clock.now() + kSenderShutdownWait;
    for (const auto& task : tasks) {
        // A wake-up may come from another task's end, so the flag is checked again. A task that
        // ended during an earlier wait is passed over at once, and one still running at the
        // deadline is left to finish by itself.
        while (!task->done && seams.clock.now() < deadline) {
            (void)co_await (ends->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                            seams.clock.sleep_until(deadline));
        }
    }
}

} // namespace qm::sharing
