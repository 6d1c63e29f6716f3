// The ALSA sequencer behind the MIDI port access: clients, port walks, subscriptions, the event coder.
#include "midi/alsa_midi_port_access.hpp"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "logging/environment.hpp"
#include "logging/log.hpp"
#include "midi/midi_thread.hpp"

namespace qm::midi {

namespace {

// Carries MIDI in and out over ALSA sequencer handles. `open_client` hands a fresh handle to an
// `AlsaClient`, which lists ports and makes connections. The client and its connections share that
// handle and only the client closes it, so connections must be destroyed first. Sent bytes pass
// through a `Coder` into an event that goes straight to the port's subscribers. Incoming events
// are read on the `InputReader` thread, turned back into bytes by its own `Coder` and given to the
// input callback on that thread.
constexpr std::size_t kCoderBuffer = 256;

std::string alsa_error(int code)
{
    return snd_strerror(code);
}

// ALSA prints its errors to stderr unless told otherwise; ours go to the log.
void route_alsa_errors(const char* file, int line, const char* function, int err, const char* format, ...)
{
    // Longer text is cut at 511 characters; `vsnprintf` still terminates it.
    std::array<char, 512> text{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    log::logger("midi")->debug("ALSA {}:{} ({}) {}{}", file ? file : "", line, function ? function : "",
                               text.data(), err != 0 ? fmt::format(": {}", alsa_error(err)) : std::string());
}

// The MIDI event coder with running status off: every message carries its status byte.
class Coder
{
  public:
    // A failed allocation leaves `coder_` null instead of throwing: `encode` then returns an error
    // and `decode` an empty span.
    Coder()
    {
        if (snd_midi_event_new(kCoderBuffer, &coder_) < 0) {
            coder_ = nullptr;
            return;
        }
        snd_midi_event_no_status(coder_, 1);
    }
    ~Coder()
    {
        if (coder_) {
            snd_midi_event_free(coder_);
        }
    }
    Coder(const Coder&) = delete;
    Coder& operator=(const Coder&) = delete;

    Result<snd_seq_event_t> encode(std::span<const std::uint8_t> message)
    {
        if (!coder_) {
            return make_error("no MIDI event coder");
        }
        // Drops bytes an earlier incomplete message may have left in the coder; they would
        // otherwise be joined to this message.
        snd_midi_event_reset_encode(coder_);
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        const long used =
            snd_midi_event_encode(coder_, message.data(), static_cast<long>(message.size()), &event);
        if (used < 0) {
            return make_error(alsa_error(static_cast<int>(used)));
        }
        // Too few bytes are not an error to ALSA: 0x90 0x3C without a velocity is accepted, but
        // the type stays NONE because no event was completed.
        if (event.type == SND_SEQ_EVENT_NONE) {
            return make_error("incomplete MIDI message");
        }
        return event;
    }

    // The bytes of one event; empty when it is no MIDI message.
    std::span<const std::uint8_t> decode(const snd_seq_event_t& event)
    {
        if (!coder_) {
            return {};
        }
        snd_midi_event_reset_decode(coder_);
        const long size =
            snd_midi_event_decode(coder_, buffer_.data(), static_cast<long>(buffer_.size()), &event);
        // Negative is an error, such as an event with no MIDI form (a port subscription notice,
        // for one). The caller sees both cases as "nothing to pass on".
        if (size <= 0) {
            return {};
        }
        // The span points into `buffer_`, so it holds only until the next `decode` and no longer
        // than the coder lives.
        return {buffer_.data(), static_cast<std::size_t>(size)};
    }

  private:
    snd_midi_event_t* coder_ = nullptr;
    std::array<std::uint8_t, kCoderBuffer> buffer_{};
};

// Reads the input client's events on its own thread until the connection goes.
class InputReader
{
  public:
    // The thread starts last, once `wake_` and the coder are ready, because `run` reads them
    // without a lock. The handle is borrowed and must outlive the reader.
    InputReader(snd_seq_t* seq, MidiInputCallback on_input) : seq_(seq), on_input_(std::move(on_input))
    {
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // The drain loop in `run` relies on a read that fails when the queue is empty. A blocking
        // read would hold the thread where `wake_` cannot reach it. The mode belongs to the
        // handle, so it also applies to sends on it.
        snd_seq_nonblock(seq_, 1);
        thread_ = std::thread([this] { run(); });
    }
    // Wakes the poll, waits for the thread, and only then closes the descriptor the thread was
    // polling. It must not run on the reader thread itself, for instance from inside the input
    // callback, since a thread cannot join itself.
    ~InputReader()
    {
        const std::uint64_t one = 1;
        if (wake_ >= 0) {
            (void)::write(wake_, &one, sizeof one);
        }
        thread_.join();
        if (wake_ >= 0) {
            ::close(wake_);
        }
    }
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

  private:
    void run()
    {
        // Started by the MIDI thread: the input callback needs none of its clock's priority.
        leave_clock_scheduling();
        const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        // Without the eventfd the poll could not be interrupted, so the thread ends at once and
        // the destructor's join still returns.
        if (count <= 0 || wake_ < 0) {
            return;
        }
        std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
        // Slot 0 is the stop signal; the sequencer's own descriptors follow from slot 1.
        fds[0] = {wake_, POLLIN, 0};
        snd_seq_poll_descriptors(seq_, fds.data() + 1, static_cast<unsigned>(count), POLLIN);
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // Checked before the events, so once a stop is seen, input still queued is left
            // unread.
            if (fds[0].revents != 0) {
                return;
            }
            snd_seq_event_t* event = nullptr;
            // Which ALSA descriptor fired does not matter: all queued events are drained until the
            // read fails, which it does when none are left.
            while (snd_seq_event_input(seq_, &event) >= 0 && event) {
                if (auto bytes = coder_.decode(*event); !bytes.empty()) {
                    on_input_(bytes);
                }
            }
        }
    }

    snd_seq_t* seq_;
    MidiInputCallback on_input_;
    Coder coder_;
    int wake_ = -1;
    std::thread thread_;
};

class AlsaConnection final : public MidiConnection
{
  public:
    AlsaConnection(snd_seq_t* seq, int own_port, MidiInputCallback on_input) : seq_(seq), own_port_(own_port)
    {
        // Output connections arrive with an empty callback and so get no thread.
        if (on_input) {
            reader_ = std::make_unique<InputReader>(seq_, std::move(on_input));
        }
    }
    ~AlsaConnection() override
    {
        // The reader is stopped before the port goes, so no callback runs once the port is being
        // deleted; members would otherwise be destroyed only after this body.
        reader_.reset();
        snd_seq_delete_simple_port(seq_, own_port_);
    }

    Result<void> send(std::span<const std::uint8_t> message) override
    {
        auto event = coder_.encode(message);
        if (!event) {
            return make_error(event.error());
        }
        // The event leaves from our port for whoever subscribes to it, which is how it reaches the
        // target that `connect` subscribed. Direct means no queue and no scheduling, and the
        // output call bypasses ALSA's output buffer.
        snd_seq_ev_set_source(&*event, own_port_);
        snd_seq_ev_set_subs(&*event);
        snd_seq_ev_set_direct(&*event);
        if (const int sent = snd_seq_event_output_direct(seq_, &*event); sent < 0) {
            return make_error(alsa_error(sent));
        }
        return {};
    }

  private:
    snd_seq_t* seq_;
    int own_port_;
    Coder coder_;
    std::unique_ptr<InputReader> reader_;
};

class AlsaClient final : public MidiClient
{
  public:
    explicit AlsaClient(snd_seq_t* seq) : seq_(seq) {}
    ~AlsaClient() override { snd_seq_close(seq_); }

    std::vector<MidiPortInfo> ports() override
    {
        std::vector<MidiPortInfo> found;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // The queries return the next id above the one set, so -1 starts before client 0; the port
        // walk below restarts the same way for each client.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq_, client) >= 0) {
            const int number = snd_seq_client_info_get_client(client);
            const char* client_name = snd_seq_client_info_get_name(client);
            snd_seq_port_info_set_client(port, number);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq_, port) >= 0) {
                const char* port_name = snd_seq_port_info_get_name(port);
                // One port with an unreadable name is skipped without ending the walk.
                if (!client_name || !port_name || !is_valid_utf8(client_name) || !is_valid_utf8(port_name)) {
                    continue;
                }
                found.push_back({number, snd_seq_port_info_get_port(port), client_name, port_name,
                                 snd_seq_port_info_get_capability(port)});
            }
        }
        return found;
    }

    Result<std::unique_ptr<MidiConnection>> connect(const MidiPortInfo& target, MidiDirection direction,
                                                    const std::string& own_port_name,
                                                    MidiInputCallback on_input) override
    {
        const bool output = direction == MidiDirection::kOutput;
        // Capabilities say what others may do with our port: for output the target reads from it,
        // for input the source writes to it.
        const unsigned caps = output ? (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)
                                     : (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
        const int own =
            snd_seq_create_simple_port(seq_, own_port_name.c_str(), caps,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (own < 0) {
            return make_error(alsa_error(own));
        }
        const int subscribed = output ? snd_seq_connect_to(seq_, own, target.client, target.port)
                                      : snd_seq_connect_from(seq_, own, target.client, target.port);
        // No connection owns the port yet, so it has to be removed here or it would stay on the
        // client.
        if (subscribed < 0) {
            snd_seq_delete_simple_port(seq_, own);
            return make_error(alsa_error(subscribed));
        }
        std::unique_ptr<MidiConnection> connection =
            std::make_unique<AlsaConnection>(seq_, own, output ? MidiInputCallback{} : std::move(on_input));
        return connection;
    }

  private:
    snd_seq_t* seq_;
};

} // namespace

AlsaMidiPortAccess::AlsaMidiPortAccess()
{
    // The handler is process-wide, so it is installed once however many objects are made.
    static std::once_flag routed;
    std::call_once(routed, [] { snd_lib_error_set_handler(&route_alsa_errors); });
}

Result<std::unique_ptr<MidiClient>> AlsaMidiPortAccess::open_client(const std::string& client_name)
{
    snd_seq_t* seq = nullptr;
    if (const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0); opened < 0) {
        return make_error(alsa_error(opened));
    }
    // The handle has no owner until `AlsaClient` takes it, so this failure closes it by hand.
    if (const int named = snd_seq_set_client_name(seq, client_name.c_str()); named < 0) {
        snd_seq_close(seq);
        return make_error(alsa_error(named));
    }
    std::unique_ptr<MidiClient> client = std::make_unique<AlsaClient>(seq);
    return client;
}

Result<std::vector<std::uint8_t>> alsa_midi_round_trip(std::span<const std::uint8_t> message)
{
    Coder coder;
    auto event = coder.encode(message);
    if (!event) {
        return make_error(event.error());
    }
    const auto bytes = coder.decode(*event);
    // Copied because the span points into the local coder's buffer.
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace qm::midi
