// A scriptable MIDI port access and a hand-driven clock for tests and benchmarks.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "midi/midi_port_access.hpp"
#include "midi/midi_thread.hpp"

namespace qm::midi::testing {

// A clock that moves only when told or when slept on; records every sleep. Thread-safe: yes.
class FakeMidiTiming final : public MidiTiming
{
  public:
    time_point now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // Returns at once and moves the clock instead, so retry code runs without real waiting. A
    // connection that fails on all four attempts leaves 200, 400, 600 and 800 ms in the list, with
    // 150 ms in front if a device was closed first.
    void sleep_for(std::chrono::nanoseconds duration) override
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(duration);
        now_ += duration;
    }
    // Moves the time without an entry in sleeps(), which so holds only what the code under test
    // asked for.
    void advance(std::chrono::nanoseconds duration)
    {
        std::lock_guard lock(mutex_);
        now_ += duration;
    }
    std::vector<std::chrono::nanoseconds> sleeps() const
    {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

  private:
    mutable std::mutex mutex_;
    // A fixed start, so deadlines computed from this clock are the same on every run.
    time_point now_{std::chrono::seconds(1000)};
    std::vector<std::chrono::nanoseconds> sleeps_;
};

// One message the fake output received, with when.
struct SentMidi
{
    std::chrono::steady_clock::time_point at;
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t size = 0;
    // Gives only the bytes in use: a one-byte tick comes back as one byte, without the two zeros
    // that fill the array.
    std::vector<std::uint8_t> message() const { return {bytes.begin(), bytes.begin() + size}; }
};

// Ports come and go with `set_ports`; opening a client fails while `fail_open`; the connect attempts
// numbered in `failing_connects` (counted from 1 over the fake's life) fail; sends fail while
// `fail_sends`. Sends are stamped with `clock` into a list reserved up front. Thread-safe: yes.
class FakeMidiPortAccess final : public MidiPortAccess
{
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // For stamps in fake time, pass a clock that reads a FakeMidiTiming. Up to the reserved count,
    // recording a send does not make the list grow.
    explicit FakeMidiPortAccess(
        Clock clock = [] { return std::chrono::steady_clock::now(); }, std::size_t reserve = 4096)
        : clock_(std::move(clock))
    {
        sent_.reserve(reserve);
    }

    // Clients read the list when asked for their ports, so one that is already open sees the
    // change too.
    void set_ports(std::vector<MidiPortInfo> ports)
    {
        std::lock_guard lock(mutex_);
        ports_ = std::move(ports);
    }
    void set_fail_open(bool fail)
    {
        std::lock_guard lock(mutex_);
        fail_open_ = fail;
    }
    // Replaces the earlier set but does not restart the count. On a new fake whose port is
    // present, {1, 2} makes the engine succeed on its third attempt, after 600 ms of sleeps.
    void fail_connect_attempts(std::set<int> attempts)
    {
        std::lock_guard lock(mutex_);
        failing_connects_ = std::move(attempts);
    }
    void set_fail_sends(bool fail)
    {
        std::lock_guard lock(mutex_);
        fail_sends_ = fail;
    }
    // Hands bytes to the open input connection's callback, as the input thread would.
    void deliver_input(std::span<const std::uint8_t> message)
    {
        MidiInputCallback callback;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock but called outside it: the callback may use this fake, and the
            // mutex cannot be locked twice by one thread. With no input open the copy is empty and
            // the bytes are dropped.
            callback = input_;
        }
        if (callback) {
            callback(message);
        }
    }

    std::vector<SentMidi> sent() const
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<std::vector<std::uint8_t>> sent_messages() const
    {
        std::vector<std::vector<std::uint8_t>> all;
        // sent() takes the lock and returns a copy, so this method must not hold the mutex itself.
        for (const auto& s : sent()) {
            all.push_back(s.message());
        }
        return all;
    }
    void clear_sent()
    {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }
    // "open <client>", "connect <port>", "disconnect <port>", "close <client>" in order.
    std::vector<std::string> journal() const
    {
        std::lock_guard lock(mutex_);
        return journal_;
    }
    // Back at 0 once each opened client has been destroyed, which shows whether the engine let go
    // of them all.
    int open_clients() const
    {
        std::lock_guard lock(mutex_);
        return open_clients_;
    }

    Result<std::unique_ptr<MidiClient>> open_client(const std::string& client_name) override
    {
        std::lock_guard lock(mutex_);
        // Tested before the journal and the count, so a failed opening leaves no trace in either.
        if (fail_open_) {
            return make_error("no sequencer");
        }
        journal_.push_back("open " + client_name);
        ++open_clients_;
        std::unique_ptr<MidiClient> client = std::make_unique<Client>(*this, client_name);
        return client;
    }

  private:
    // Holds a reference to the fake and writes to it on destruction, so the fake must outlive its
    // connections. The same holds for Client.
    class Connection final : public MidiConnection
    {
      public:
        Connection(FakeMidiPortAccess& fake, std::string port, bool input)
            : fake_(fake), port_(std::move(port)), input_(input)
        {
        }
        ~Connection() override
        {
            std::lock_guard lock(fake_.mutex_);
            fake_.journal_.push_back("disconnect " + port_);
            // Only an input connection owns the callback; closing an output must leave input
            // delivery working.
            if (input_) {
                fake_.input_ = nullptr;
            }
        }
        Result<void> send(std::span<const std::uint8_t> message) override
        {
            // Read before locking, so the stamp leaves out any wait for the mutex and the clock
            // function runs without the lock held.
            const auto at = fake_.clock_();
            std::lock_guard lock(fake_.mutex_);
            if (fake_.fail_sends_) {
                return make_error("port gone");
            }
            // Longer messages are cut to their first three bytes, the room a record has.
            SentMidi record{at, {}, static_cast<std::uint8_t>(std::min<std::size_t>(message.size(), 3))};
            std::copy_n(message.begin(), record.size, record.bytes.begin());
            fake_.sent_.push_back(record);
            return {};
        }

      private:
        FakeMidiPortAccess& fake_;
        std::string port_;
        bool input_;
    };

    class Client final : public MidiClient
    {
      public:
        Client(FakeMidiPortAccess& fake, std::string name) : fake_(fake), name_(std::move(name)) {}
        ~Client() override
        {
            std::lock_guard lock(fake_.mutex_);
            // Comes after the "disconnect" entry when the engine closes a slot, as it drops the
            // connection first.
            fake_.journal_.push_back("close " + name_);
            --fake_.open_clients_;
        }
        std::vector<MidiPortInfo> ports() override
        {
            std::lock_guard lock(fake_.mutex_);
            return fake_.ports_;
        }
        Result<std::unique_ptr<MidiConnection>> connect(const MidiPortInfo& target, MidiDirection direction,
                                                        const std::string&,
                                                        MidiInputCallback on_input) override
        {
            std::lock_guard lock(fake_.mutex_);
            const auto name = midi_port_display_name(target);
            // The count rises before the test, so failed attempts use up numbers as well. An
            // attempt that never finds its port does not reach this method and is not counted.
            if (fake_.failing_connects_.count(++fake_.connects_) != 0) {
                return make_error("Device or resource busy");
            }
            // Written only for a connection that succeeds, under the same name that its
            // "disconnect" entry will use.
            fake_.journal_.push_back("connect " + name);
            const bool input = direction == MidiDirection::kInput;
            if (input) {
                // There is one slot for the callback, so a later input connection takes over from
                // an earlier one.
                fake_.input_ = std::move(on_input);
            }
            std::unique_ptr<MidiConnection> connection = std::make_unique<Connection>(fake_, name, input);
            return connection;
        }

      private:
        FakeMidiPortAccess& fake_;
        std::string name_;
    };

    Clock clock_;
    // Guards the members below. clock_ stays outside it, being set only in the constructor.
    mutable std::mutex mutex_;
    std::vector<MidiPortInfo> ports_;
    bool fail_open_ = false;
    bool fail_sends_ = false;
    std::set<int> failing_connects_;
    int connects_ = 0;
    int open_clients_ = 0;
    MidiInputCallback input_;
    std::vector<SentMidi> sent_;
    std::vector<std::string> journal_;
};

// A port both readable and writable, as a synthesizer or a through port is.
inline MidiPortInfo duplex_port(int client, int port, std::string client_name, std::string port_name)
{
    // Carries the read and write bits together with both subscription bits, so one port can serve
    // tests of either direction.
    return {client, port, std::move(client_name), std::move(port_name),
            kPortCapRead | kPortCapWrite | kPortCapSubsRead | kPortCapSubsWrite};
}

} // namespace qm::midi::testing
