// The real MIDI thread on a scripted port: how late each clock tick leaves against the ideal grid at
// 120 BPM for 10 s (p50, p99, max, and whether the grid drifts), and how long a live timecode message
// takes from its post to its first quarter frame. Argument 1 is the thread as the program starts it
// (MidiManager: real-time priority where allowed, least timer slack); argument 0 runs the same loop on
// a plain thread at normal scheduling, as a desktop user without real-time rights has it. Beside either,
// in the same 10 s, run two loops that are the least a clock can be, sleeping to absolute deadlines and
// doing nothing else: one at real-time priority (normal scheduling where refused, said in the label),
// figures prefixed rt_, and one at normal scheduling, prefixed plain_; lateness that the machine causes
// shows in all three. Run while the machine is loaded (a parallel build) to see whether lateness follows
// the load.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "midi/midi_bytes.hpp"
#include "midi/midi_manager.hpp"
#include "midi/testing/fake_midi_port_access.hpp"
#include "util/timing_thread.hpp"

namespace qm::midi {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kRun{10};
const std::string kSynth = "Synth:Port 1 20:0";

double percentile(std::vector<double> values, double p)
{
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

void report(benchmark::State& state, const std::string& prefix, const std::vector<double>& micros)
{
    if (micros.empty()) {
        state.SkipWithError("nothing was sent");
        return;
    }
    state.counters[prefix + "p50_us"] = percentile(micros, 0.50);
    state.counters[prefix + "p99_us"] = percentile(micros, 0.99);
    state.counters[prefix + "max_us"] = *std::max_element(micros.begin(), micros.end());
}

// The MIDI thread on a fake port that stamps each message with the monotonic clock, connected to
// the fake synthesizer. `program_thread`: started by MidiManager; otherwise the baseline.
class MidiThreadRig
{
  public:
    explicit MidiThreadRig(bool program_thread)
    {
        access_->set_ports({testing::duplex_port(20, 0, "Synth", "Port 1")});
        if (program_thread) {
            manager_ = std::make_unique<MidiManager>(access_);
            manager_->start({std::make_shared<MidiMapping>()});
            manager_->set_output_device(kSynth);
        } else {
            auto engine = std::make_shared<MidiEngine>(access_, std::make_shared<SystemMidiTiming>(),
                                                       connected_, std::make_shared<PendingLearn>());
            thread_ = std::thread([engine, commands = commands_, output = output_] {
                run_midi_thread(*engine, *commands, *output);
            });
            commands_->send_for(MidiCommand{midi_command::SetOutputDevice{kSynth}}, 3s);
            output_->wake();
        }
        for (int i = 0; i < 3000 && !connected(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
    }
    MidiThreadRig(const MidiThreadRig&) = delete;
    MidiThreadRig& operator=(const MidiThreadRig&) = delete;
    ~MidiThreadRig() { stop(); }

    bool connected() const { return manager_ ? manager_->output_connected() : connected_->load(); }
    bool post(const MidiOutMessage& message)
    {
        return manager_ ? manager_->try_send(message) : output_->try_send(message);
    }
    void stop()
    {
        if (manager_) {
            manager_->stop();
        } else {
            commands_->close();
            output_->close();
            if (thread_.joinable()) {
                thread_.join();
            }
        }
    }
    const testing::FakeMidiPortAccess& port() const { return *access_; }

  private:
    std::shared_ptr<testing::FakeMidiPortAccess> access_ = std::make_shared<testing::FakeMidiPortAccess>(
        [] { return std::chrono::steady_clock::now(); }, 16'384);
    std::unique_ptr<MidiManager> manager_;
    std::shared_ptr<MidiCommandQueue> commands_ = std::make_shared<MidiCommandQueue>(kMidiQueueCapacity);
    std::shared_ptr<MidiOutQueue> output_ = std::make_shared<MidiOutQueue>(kMidiQueueCapacity);
    std::shared_ptr<std::atomic<bool>> connected_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
};

using Stamps = std::vector<std::chrono::steady_clock::time_point>;

// The least a clock can be: one thread sleeping to absolute deadlines on the monotonic clock (start + n
// intervals), stamping each wake-up and doing nothing else; `real_time`: at the timing threads' priority.
class DeadlineLoop
{
  public:
    DeadlineLoop(std::chrono::nanoseconds interval, bool real_time)
    {
        wakes_.reserve(static_cast<std::size_t>(2 * (kRun + 1s) / interval));
        thread_ = std::thread([this, interval, real_time] { run(interval, real_time); });
    }
    DeadlineLoop(const DeadlineLoop&) = delete;
    DeadlineLoop& operator=(const DeadlineLoop&) = delete;
    ~DeadlineLoop() { stop(); }

    void stop()
    {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Valid after stop().
    const Stamps& wakes() const { return wakes_; }
    const std::string& scheduling() const { return scheduling_; }

  private:
    void run(std::chrono::nanoseconds interval, bool real_time)
    {
        if (real_time) {
            const auto refused = enter_timing_scheduling();
            scheduling_ = refused ? "SCHED_OTHER (real-time refused: " + *refused + ")" : "SCHED_FIFO";
        }
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        const auto origin = std::chrono::seconds(start.tv_sec) + std::chrono::nanoseconds(start.tv_nsec);
        for (std::int64_t n = 1; !stop_.load(std::memory_order_relaxed) && wakes_.size() < wakes_.capacity();
             ++n) {
            const auto due = origin + n * interval;
            const timespec at{static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(due).count()),
                              static_cast<long>((due % 1s).count())};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            wakes_.push_back(std::chrono::steady_clock::now());
        }
    }

    std::atomic<bool> stop_{false};
    Stamps wakes_;
    std::string scheduling_ = "SCHED_OTHER";
    std::thread thread_;
};

// Lateness of each stamp against the ideal grid under the earliest one (every stamp comes at or after
// its due time), the drift of the last second's median against the first's, and the stalls: gaps of two
// intervals or more, after which the program's clock restarts its grid.
void report_grid(benchmark::State& state, const std::string& prefix, const Stamps& stamps,
                 std::chrono::nanoseconds tick_interval)
{
    const std::size_t second = 48; // ticks per second at 120 BPM
    if (stamps.size() < 2 * second) {
        state.SkipWithError("too few ticks");
        return;
    }
    const double interval = static_cast<double>(tick_interval.count());
    std::vector<double> offsets;
    std::size_t stalls = 0;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const double at = static_cast<double>((stamps[i] - stamps.front()).count());
        offsets.push_back(at - static_cast<double>(i) * interval);
        stalls += i > 0 && stamps[i] - stamps[i - 1] >= 2 * tick_interval;
    }
    const double base = *std::min_element(offsets.begin(), offsets.end());
    std::vector<double> late_us;
    for (double o : offsets) {
        late_us.push_back((o - base) / 1'000.0);
    }
    const std::vector<double> first(late_us.begin(), late_us.begin() + second);
    const std::vector<double> last(late_us.end() - second, late_us.end());
    state.counters[prefix + "ticks"] = static_cast<double>(late_us.size());
    state.counters[prefix + "stalls"] = static_cast<double>(stalls);
    report(state, prefix + "late_", late_us);
    state.counters[prefix + "drift_us"] = percentile(last, 0.5) - percentile(first, 0.5);
}

void BM_MidiClockLateness(benchmark::State& state)
{
    for (auto _ : state) {
        MidiThreadRig rig(state.range(0) != 0);
        if (!rig.connected()) {
            state.SkipWithError("the fake output did not connect");
            return;
        }
        const auto interval = clock_interval(120.0);
        rig.post(midi_out::SetClockEnabled{true});
        DeadlineLoop real_time(interval, true);
        DeadlineLoop plain(interval, false);
        std::this_thread::sleep_for(kRun);
        real_time.stop();
        plain.stop();
        rig.stop();

        Stamps ticks;
        for (const auto& s : rig.port().sent()) {
            if (s.size == 1 && s.bytes[0] == kTimingClock) {
                ticks.push_back(s.at);
            }
        }
        state.counters["expected_ticks"] = std::chrono::duration<double>(kRun).count() * 48.0;
        report_grid(state, "", ticks, interval);
        report_grid(state, "rt_", real_time.wakes(), interval);
        report_grid(state, "plain_", plain.wakes(), interval);
        if (state.counters.count("rt_late_p99_us") != 0 && state.counters["rt_late_p99_us"] > 0.0) {
            state.counters["p99_over_rt_p99"] =
                state.counters["late_p99_us"] / state.counters["rt_late_p99_us"];
        }
        state.SetLabel("rt: " + real_time.scheduling());
    }
}
BENCHMARK(BM_MidiClockLateness)
    ->ArgName("program_thread")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A live timecode message every frame at 30 fps, as the feed's processing thread queues them: the
// time from the post to the first of its eight quarter frames leaving the thread.
void BM_MidiTimecodeLatency(benchmark::State& state)
{
    for (auto _ : state) {
        MidiThreadRig rig(state.range(0) != 0);
        if (!rig.connected()) {
            state.SkipWithError("the fake output did not connect");
            return;
        }
        rig.post(midi_out::SetTimecodeEnabled{true});
        std::this_thread::sleep_for(10ms);
        const auto frame = std::chrono::nanoseconds(1'000'000'000 / 30);
        const auto frames = static_cast<std::size_t>(kRun / frame);
        std::vector<std::chrono::steady_clock::time_point> posted;
        posted.reserve(frames);
        auto due = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < frames; ++i) {
            std::this_thread::sleep_until(due);
            const auto f = static_cast<std::uint8_t>(i % 30);
            posted.push_back(std::chrono::steady_clock::now());
            if (!rig.post(midi_out::Timecode{1, 0, static_cast<std::uint8_t>((i / 30) % 60), f, 30})) {
                posted.pop_back();
            }
            due += frame;
        }
        std::this_thread::sleep_for(100ms);
        rig.stop();

        std::vector<double> micros;
        std::size_t pieces = 0;
        for (const auto& s : rig.port().sent()) {
            if (s.size == 2 && s.bytes[0] == kQuarterFrame) {
                if (pieces % 8 == 0 && pieces / 8 < posted.size()) {
                    micros.push_back(
                        std::chrono::duration<double, std::micro>(s.at - posted[pieces / 8]).count());
                }
                ++pieces;
            }
        }
        state.counters["messages"] = static_cast<double>(posted.size());
        state.counters["quarter_frames"] = static_cast<double>(pieces);
        report(state, "latency_", micros);
    }
}
BENCHMARK(BM_MidiTimecodeLatency)
    ->ArgName("program_thread")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
} // namespace qm::midi
