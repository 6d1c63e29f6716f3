// The whole program as a user runs it, measured from /proc: CPU while four decks play with their
// waveforms, private memory with every window open and after a minute of six playing decks, and the
// wake-ups of an idle program without and with a sound device open, and what every window draws once
// the feed has stopped. Each case starts the executable on
// a fresh configuration folder, with tools/feed-sim as the feed where it plays decks.
//
// Runs on its own X server inside a private network namespace (the feed port is bound):
//   tests/support/netns-run xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb
//     <build>/bench/app/bench_program
// QM_BASELINE_PROGRAM=<another build's quillmarsh> registers every case twice, the baseline first, so
// one run compares both on the same machine and load. Counters: cpu_share (of one core), private_mib
// (Private_Dirty of smaps_rollup: anonymous and written private pages), anon_mib (Anonymous),
// wakeups_per_s (voluntary and involuntary context switches of every thread). The label and standard
// error name the threads behind the figure. The iteration's time is the span the figure was taken over.
#include "bench/app/swap_counts.hpp"
#include "state/app_state.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/process_stats.hpp"
#include "support/quillmarsh_process.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::test::ChildProcess;
using Clock = std::chrono::steady_clock;
using qm::bench::SwapSlot;

constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint32_t kSimSource = 0x7f000003; // feed-sim's default source address, 127.0.0.3
const std::string kPython = "/usr/bin/python3";  // Debian's, which has python3-msgpack

struct Program
{
    std::string name; // "baseline" or "current"
    fs::path path;
};

// ---- /proc ----

// Every thread of `pid`, named for the report: the main (GUI) thread is told apart from the unnamed
// threads that carry the process's name, and numbered workers of one pool ("llvmpipe-3") count together.
std::map<pid_t, qm::test::ThreadSample> sample_threads(pid_t pid)
{
    auto threads = qm::test::sample_threads(pid);
    for (auto& [tid, thread] : threads) {
        if (tid == pid) {
            thread.name = "main:" + thread.name;
        }
        const auto dash = thread.name.rfind('-');
        if (dash != std::string::npos && dash + 1 < thread.name.size() &&
            thread.name.find_first_not_of("0123456789", dash + 1) == std::string::npos) {
            thread.name.replace(dash + 1, std::string::npos, "*");
        }
    }
    return threads;
}

// What the threads did between two samples, summed by thread name (llvmpipe's workers share theirs).
struct ThreadDelta
{
    std::string comm;
    int threads = 0;
    double cpu_seconds = 0.0;
    std::uint64_t switches = 0;
};

// The context switches of every thread: the process's wake-ups.
std::uint64_t total_switches(const std::vector<ThreadDelta>& threads)
{
    std::uint64_t switches = 0;
    for (const ThreadDelta& d : threads) {
        switches += d.switches;
    }
    return switches;
}

std::vector<ThreadDelta> thread_deltas(const std::map<pid_t, qm::test::ThreadSample>& before,
                                       const std::map<pid_t, qm::test::ThreadSample>& after)
{
    std::map<std::string, ThreadDelta> by_name;
    for (const auto& [tid, now] : after) {
        ThreadDelta& d = by_name[now.name];
        d.comm = now.name;
        ++d.threads;
        const auto was = before.find(tid);
        // A thread started within the span counts from zero; one that ended within it is not counted
        // (the process's CPU figure, from its own stat, still holds it).
        const bool same = was != before.end();
        d.cpu_seconds += now.cpu_seconds - (same ? was->second.cpu_seconds : 0.0);
        d.switches += now.switches - (same ? was->second.switches : 0);
    }
    std::vector<ThreadDelta> out;
    for (auto& [name, d] : by_name) {
        out.push_back(std::move(d));
    }
    return out;
}

// The memory counters of smaps_rollup in KiB.
struct Memory
{
    long private_dirty_kib = 0;
    long anonymous_kib = 0;
};

Memory memory_of(pid_t pid)
{
    return {qm::test::private_dirty_kib(pid), qm::test::anonymous_kib(pid)};
}

// The program's first seconds still fill its caches: its memory once it holds still (within 1 MiB over
// a second), at most `limit` later.
Memory settled_memory(pid_t pid, std::chrono::seconds limit)
{
    Memory last = memory_of(pid);
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(1s);
        const Memory now = memory_of(pid);
        const bool still = std::abs(now.private_dirty_kib - last.private_dirty_kib) < 1024;
        last = now;
        if (still) {
            break;
        }
    }
    return last;
}

double mib(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

// ---- the program and its feed ----

struct RunOptions
{
    int decks = 0; // viewer decks fed by the simulator; 0: no feed
    bool six_deck_layout = false;
    bool sound_device = false; // audio output on, ALSA's default a null PCM
    bool count_frames = false; // each window's frames counted (frames_by_window)
};

class ProgramRun
{
  public:
    ProgramRun(const Program& program, const RunOptions& options) : options_(options)
    {
        config_ = dir_.path() / "QuillmarshViewerPro";
        fs::create_directories(config_);
        auto settings = nlohmann::json::parse(qm::serialize_settings(qm::default_settings()));
        settings["ip"] = "127.0.0.1";
        settings["port"] = kFeedPort;
        settings["multicast_mode"] = 0;
        settings["deck_count"] = options.six_deck_layout ? 6 : 4;
        settings["audio_output_enabled"] = options.sound_device;
        settings["midi_enabled"] = false;
        qm::test::write_text(config_ / "settings.json", settings.dump(2));
        qm::AppStateFile state;
        for (int k = 0; k < options.decks; ++k) {
            state.sources[static_cast<std::size_t>(k)] = kSimSource;
        }
        state.mixer_source = options.decks > 0 ? kSimSource : 0;
        qm::test::write_text(config_ / "state.json", qm::serialize_app_state(state));
        // Nothing of the machine's sound set-up: the default device is a null PCM, opened only with the
        // audio output on.
        const fs::path asound = dir_.path() / "asound.conf";
        qm::test::write_text(asound, "pcm.!default { type null }\n");

        std::vector<std::string> env{"ALSA_CONFIG_PATH=" + asound.string()};
        if (options.count_frames) {
            swap_counts_ = dir_.path() / "swap-counts";
            qm::test::write_text(swap_counts_, std::string(sizeof(SwapSlot) * qm::bench::kSwapSlots, '\0'));
            env.push_back("LD_PRELOAD=" + std::string(QM_SWAP_COUNTER));
            env.push_back("QM_SWAP_COUNTS=" + swap_counts_.string());
        }
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "XAUTHORITY"}) {
            if (const char* value = std::getenv(name)) {
                env.push_back(std::string(name) + "=" + value);
            }
        }
        program_ = qm::test::start_quillmarsh(program.path, dir_.path(), env);
        if (!program_) {
            error_ = "cannot start " + program.path.string();
            return;
        }
        if (!qm::test::wait_for_log(logs(), "Quillmarsh Viewer running", 60s)) {
            error_ = "the program did not come up within 60 s\n" + output();
            return;
        }
        if (options.decks > 0) {
            simulator_ = ChildProcess::start(
                {kPython, (qm::test::source_dir() / "tools/feed-sim/feed-sim").string(), "--host",
                 "127.0.0.1", "--port", std::to_string(kFeedPort), "--decks", std::to_string(options.decks)},
                dir_.path() / "feed-sim.log");
            if (!simulator_) {
                error_ = "cannot start tools/feed-sim";
            }
        }
    }

    ~ProgramRun()
    {
        simulator_.reset();
        if (program_) {
            program_->stop(20s);
        }
    }

    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    const std::string& error() const { return error_; }
    pid_t pid() const { return program_->pid(); }
    // False once the program has ended (a crash within the span would make its figures meaningless).
    bool still_running()
    {
        if (program_->wait_exit(0ms)) {
            error_ = "the program ended during the measurement\n" + output();
            return false;
        }
        return true;
    }
    fs::path logs() const { return config_ / "logs"; }
    // Ends the feed: the simulator stops sending, as a feed that goes away does.
    void stop_feed() { simulator_.reset(); }
    // The frames each window drew so far (by X window id), when counted.
    std::map<std::uint64_t, std::uint64_t> frames_by_window() const
    {
        std::map<std::uint64_t, std::uint64_t> out;
        const auto bytes = qm::test::read_bytes(swap_counts_);
        if (!bytes || bytes->size() < sizeof(SwapSlot) * qm::bench::kSwapSlots) {
            return out;
        }
        for (std::size_t i = 0; i < qm::bench::kSwapSlots; ++i) {
            SwapSlot slot;
            std::memcpy(&slot, bytes->data() + i * sizeof(SwapSlot), sizeof(SwapSlot));
            if (slot.drawable != 0) {
                out[slot.drawable] = slot.swaps;
            }
        }
        return out;
    }
    std::string output() const { return qm::test::program_output(dir_.path(), logs()); }

    // Waits until every fed deck's waveform is in the cache folder (the simulator answers the program's
    // requests); false after `limit`.
    bool wait_for_waveforms(std::chrono::seconds limit)
    {
        const bool all = qm::test::eventually(
            [&] {
                std::error_code ec;
                int files = 0;
                for (const auto& entry : fs::directory_iterator(config_ / "cache", ec)) {
                    files += entry.path().extension() == ".rwf" ? 1 : 0;
                }
                return files >= options_.decks;
            },
            limit, 200ms);
        if (!all) {
            error_ =
                fmt::format("not every deck's waveform arrived within {} s\n{}", limit.count(), output());
        }
        return all;
    }

  private:
    RunOptions options_;
    qm::test::TempDir dir_{"qm-bench-program"};
    fs::path config_;
    fs::path swap_counts_;
    std::optional<ChildProcess> program_;
    std::optional<ChildProcess> simulator_;
    std::string error_;
};

// ---- the windows, opened as a user does: clicks on this X server ----

// xdotool's output, trimmed; none when it fails.
std::optional<std::string> xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = qm::test::run_to_end(argv, 10s);
    if (!run || run->exit_code != 0) {
        return std::nullopt;
    }
    std::string text = run->output;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The shown top-level window of `pid` titled exactly `title`, waiting at most `limit`.
std::optional<std::string> shown_window(pid_t pid, const std::string& title, std::chrono::milliseconds limit)
{
    std::optional<std::string> id;
    qm::test::eventually(
        [&] {
            id = xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name",
                          "^" + title + "$"});
            if (id && id->find('\n') != std::string::npos) {
                id = id->substr(0, id->find('\n'));
            }
            return id.has_value() && !id->empty();
        },
        limit, 200ms);
    return id && !id->empty() ? id : std::nullopt;
}

// Every shown top-level window of `pid`.
int shown_window_count(pid_t pid)
{
    const auto ids =
        xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "."});
    if (!ids || ids->empty()) {
        return 0;
    }
    return static_cast<int>(std::count(ids->begin(), ids->end(), '\n')) + 1;
}

// The titles of every shown top-level window of `pid`, for an error message.
std::string shown_titles(pid_t pid)
{
    std::string titles;
    const auto ids =
        xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "."});
    std::istringstream lines(ids.value_or(""));
    for (std::string id; std::getline(lines, id);) {
        titles += (titles.empty() ? "" : "; ") + xdotool({"getwindowname", id}).value_or("?");
    }
    return titles;
}

struct Click
{
    int x = 0;
    int y = 0;
    int button = 1;
};

// Clicks `clicks` in window `id` (its own coordinates), in order.
bool click_in(const std::string& id, const std::vector<Click>& clicks)
{
    for (const Click& c : clicks) {
        if (!xdotool({"windowraise", id}) ||
            !xdotool({"mousemove", "--window", id, std::to_string(c.x), std::to_string(c.y)}) ||
            !xdotool({"click", std::to_string(c.button)})) {
            return false;
        }
        std::this_thread::sleep_for(300ms);
    }
    return true;
}

// Opens every window the main window's buttons and menus reach: the top bar's four, the More menu's
// six, the settings, the feedback, the timecode overlay and each deck's pop-out (with four decks, 18
// windows with the main one). An error names the one that did not open or the one that closed another.
std::optional<std::string> open_every_window(pid_t pid, int decks)
{
    const auto main = shown_window(pid, "Quillmarsh Viewer Pro", 20s);
    if (!main) {
        return "no main window is shown";
    }
    const auto geometry = xdotool({"getwindowgeometry", "--shell", *main});
    if (!geometry || geometry->find("WIDTH=1200\nHEIGHT=900") == std::string::npos) {
        return "the main window is not at the 1200 x 900 the clicks are placed for: " + geometry.value_or("");
    }
    // Where the controls are in the main window at its default size (1200 x 900), four decks in a grid:
    // the top bar's buttons, the More menu's entries below its button (its Global Script entry opens no
    // window in this program), the settings cog, the help mark (Feedback), the timecode readout (right
    // button: the Timecode overlay) and each deck title's context menu (right button) with "Popout Deck"
    // as its first entry.
    struct Opener
    {
        std::string title;
        std::vector<Click> clicks;
    };
    const Click more{794, 35};
    const auto more_entry = [](int row) { return Click{830, 81 + 36 * row}; };
    std::vector<Opener> openers = {
        {"Setlist", {{400, 35}}},
        {"Cue List", {{493, 35}}},
        {"Monitor", {{593, 35}}},
        {"Control", {{694, 35}}},
        {"Chat", {more, more_entry(0)}},
        {"Actions", {more, more_entry(1)}},
        {"Cue Window", {more, more_entry(2)}},
        {"Timecode B", {more, more_entry(3)}},
        {"Cue Editor", {more, more_entry(4)}},
        {"MIDI Mapping", {more, more_entry(6)}},
        {"Settings", {{1160, 94}}},
        {"Feedback", {{1182, 17}}},
        {"Timecode", {{594, 150, 3}}},
    };
    const Click titles[] = {{228, 310}, {820, 310}, {228, 625}, {820, 625}};
    for (int deck = 0; deck < decks && deck < 4; ++deck) {
        const Click title = titles[deck];
        openers.push_back(
            {fmt::format("Deck {}", deck + 1), {{title.x, title.y, 3}, {title.x + 60, title.y + 17}}});
    }
    for (std::size_t i = 0; i < openers.size(); ++i) {
        const Opener& opener = openers[i];
        if (!click_in(*main, opener.clicks)) {
            return "xdotool cannot click in the main window";
        }
        if (!shown_window(pid, opener.title, 5s)) {
            return "the " + opener.title + " window did not open";
        }
        // Every window opened so far stays open.
        if (const int shown = shown_window_count(pid); shown != static_cast<int>(i) + 2) {
            return fmt::format("after opening {}: {} windows are shown, not {} ({})", opener.title, shown,
                               i + 2, shown_titles(pid));
        }
    }
    return std::nullopt;
}

// ---- the cases ----

std::string busiest(const std::vector<ThreadDelta>& deltas, double seconds, bool by_cpu, std::size_t count)
{
    std::vector<ThreadDelta> sorted = deltas;
    std::sort(sorted.begin(), sorted.end(), [&](const ThreadDelta& a, const ThreadDelta& b) {
        return by_cpu ? a.cpu_seconds > b.cpu_seconds : a.switches > b.switches;
    });
    std::string text;
    for (std::size_t i = 0; i < sorted.size() && i < count; ++i) {
        const ThreadDelta& d = sorted[i];
        const double value =
            by_cpu ? 100.0 * d.cpu_seconds / seconds : static_cast<double>(d.switches) / seconds;
        if (value <= 0.0) {
            break;
        }
        text += fmt::format("{}{}{} {:.1f}{}", text.empty() ? "" : ", ", d.comm,
                            d.threads > 1 ? fmt::format("(x{})", d.threads) : "", value, by_cpu ? "%" : "/s");
    }
    return text;
}

// Every thread's share over the span, on standard error.
void print_threads(const std::string& title, const std::vector<ThreadDelta>& deltas, double seconds)
{
    std::vector<ThreadDelta> sorted = deltas;
    std::sort(sorted.begin(), sorted.end(),
              [](const ThreadDelta& a, const ThreadDelta& b) { return a.switches > b.switches; });
    std::fprintf(stderr, "%s, %.0f s: thread (count) wake-ups/s, CPU %%\n", title.c_str(), seconds);
    for (const ThreadDelta& d : sorted) {
        if (d.switches == 0 && d.cpu_seconds <= 0.0) {
            continue;
        }
        std::fprintf(stderr, "  %-18s %2d %8.1f %7.2f\n", d.comm.c_str(), d.threads,
                     static_cast<double>(d.switches) / seconds, 100.0 * d.cpu_seconds / seconds);
    }
}

// What the process did over a span.
struct Span
{
    double seconds = 0.0;     // as measured
    double cpu_seconds = 0.0; // of the whole process, exited threads included
    std::vector<ThreadDelta> threads;
};

Span measure_span(pid_t pid, std::chrono::seconds span)
{
    const auto before = sample_threads(pid);
    const double cpu_before = qm::test::process_cpu_seconds(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(span);
    const double cpu_after = qm::test::process_cpu_seconds(pid);
    const auto after = sample_threads(pid);
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_after - cpu_before,
            thread_deltas(before, after)};
}

bool environment_ready(benchmark::State& state)
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::string(platform) != "xcb" || std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs its own X server: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return false;
    }
    if (std::getenv("QM_IN_NETNS") == nullptr) {
        state.SkipWithError("binds the feed port: run inside tests/support/netns-run");
        return false;
    }
    return true;
}

// CPU of the whole process, as a share of one core, over 60 s of four decks playing with waveforms.
void BM_FourDecksPlayingCpu(benchmark::State& state, const Program& program)
{
    if (!environment_ready(state)) {
        return;
    }
    for (auto _ : state) {
        ProgramRun run(program, {.decks = 4});
        if (!run.error().empty() || !run.wait_for_waveforms(60s)) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        std::this_thread::sleep_for(3s); // the waveforms' first upload
        const auto [seconds, cpu, threads] = measure_span(run.pid(), 60s);
        if (!run.still_running()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["cpu_share"] = cpu / seconds;
        state.SetLabel(busiest(threads, seconds, true, 4));
        print_threads(program.name + " four decks playing", threads, seconds);
    }
}

// Private memory with four decks playing and every window open.
void BM_EveryWindowOpenMemory(benchmark::State& state, const Program& program)
{
    if (!environment_ready(state)) {
        return;
    }
    for (auto _ : state) {
        ProgramRun run(program, {.decks = 4});
        if (!run.error().empty() || !run.wait_for_waveforms(60s)) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        const auto start = Clock::now();
        if (const auto failed = open_every_window(run.pid(), 4)) {
            state.SkipWithError(failed->c_str());
            break;
        }
        const Memory memory = settled_memory(run.pid(), 30s);
        if (!run.still_running()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["private_mib"] = mib(memory.private_dirty_kib);
        state.counters["anon_mib"] = mib(memory.anonymous_kib);
        state.counters["windows"] = shown_window_count(run.pid());
    }
}

// Private memory after 60 s of six decks playing with waveforms, in the six-deck layout.
void BM_SixDecksPlayingMemory(benchmark::State& state, const Program& program)
{
    if (!environment_ready(state)) {
        return;
    }
    for (auto _ : state) {
        ProgramRun run(program, {.decks = 6, .six_deck_layout = true});
        if (!run.error().empty()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        const auto start = Clock::now();
        if (!run.wait_for_waveforms(60s)) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        std::this_thread::sleep_until(start + 60s);
        const Memory memory = memory_of(run.pid());
        if (!run.still_running()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["private_mib"] = mib(memory.private_dirty_kib);
        state.counters["anon_mib"] = mib(memory.anonymous_kib);
    }
}

// Wake-ups of the whole process with no feed, over 10 s after start-up has settled; no MIDI device,
// with or without the sound device open.
void BM_IdleWakeups(benchmark::State& state, const Program& program, bool sound_device)
{
    if (!environment_ready(state)) {
        return;
    }
    for (auto _ : state) {
        ProgramRun run(program, {.sound_device = sound_device});
        if (!run.error().empty()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        std::this_thread::sleep_for(5s); // start-up's tail: first frames, fonts, device lists
        if (sound_device) {
            const std::string log = qm::test::log_text(run.logs());
            if (log.find("Building audio output stream") == std::string::npos ||
                log.find("Failed to build audio output stream") != std::string::npos) {
                const std::string message = "the sound device did not open\n" + run.output();
                state.SkipWithError(message.c_str());
                break;
            }
        }
        const auto [seconds, cpu, threads] = measure_span(run.pid(), 10s);
        if (!run.still_running()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        const std::uint64_t switches = total_switches(threads);
        state.SetIterationTime(seconds);
        state.counters["wakeups_per_s"] = static_cast<double>(switches) / seconds;
        state.counters["cpu_share"] = cpu / seconds;
        state.SetLabel(busiest(threads, seconds, false, 4));
        print_threads(program.name + (sound_device ? " idle, sound device open" : " idle, no sound or MIDI"),
                      threads, seconds);
    }
}

// Every window open with four decks playing for 10 s, then the feed stopped: from 5 s after, over
// 30 s, the frames each window draws (its buffer swaps, counted by swap_counter.cpp preloaded into the
// program) and the wake-ups of the whole process. Nothing changes on screen then: no window should
// draw. Counters: frames (all windows), drawing_windows, wakeups_per_s, cpu_share; the label names the
// windows that drew, with their frames a second. `cue_window`: false hides the Cue Window (a right click
// in it) before the feed stops, the one window whose pulse, while fewer than two units remain to the
// next cue or no next cue is known, is drawn on every frame.
void BM_FeedStoppedEveryWindow(benchmark::State& state, const Program& program, bool cue_window)
{
    if (!environment_ready(state)) {
        return;
    }
    for (auto _ : state) {
        ProgramRun run(program, {.decks = 4, .count_frames = true});
        if (!run.error().empty() || !run.wait_for_waveforms(60s)) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        if (const auto failed = open_every_window(run.pid(), 4)) {
            state.SkipWithError(failed->c_str());
            break;
        }
        if (!cue_window) {
            const auto cue = shown_window(run.pid(), "Cue Window", 5s);
            if (!cue || !click_in(*cue, {{200, 200, 3}}) || shown_window(run.pid(), "Cue Window", 2s)) {
                state.SkipWithError("the Cue Window did not hide on a right click");
                break;
            }
        }
        std::this_thread::sleep_for(10s);
        run.stop_feed();
        std::this_thread::sleep_for(5s);
        const auto frames_before = run.frames_by_window();
        const auto [seconds, cpu, threads] = measure_span(run.pid(), 30s);
        const auto frames_after = run.frames_by_window();
        if (!run.still_running()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        const std::uint64_t switches = total_switches(threads);
        std::uint64_t frames = 0;
        int drawing = 0;
        std::string label;
        for (const auto& [window, count] : frames_after) {
            const auto was = frames_before.find(window);
            const std::uint64_t drawn = count - (was == frames_before.end() ? 0 : was->second);
            if (drawn == 0) {
                continue;
            }
            frames += drawn;
            ++drawing;
            const std::string title = xdotool({"getwindowname", std::to_string(window)}).value_or("?");
            label += fmt::format("{}{} {:.1f}/s", label.empty() ? "" : ", ", title,
                                 static_cast<double>(drawn) / seconds);
        }
        state.SetIterationTime(seconds);
        state.counters["frames"] = static_cast<double>(frames);
        state.counters["drawing_windows"] = drawing;
        state.counters["wakeups_per_s"] = static_cast<double>(switches) / seconds;
        state.counters["cpu_share"] = cpu / seconds;
        state.SetLabel(label.empty() ? "no window drew" : label);
        print_threads(program.name +
                          (cue_window ? " every window open" : " every window but the Cue Window") +
                          ", 5 s after the feed stopped",
                      threads, seconds);
    }
}

std::vector<Program> programs()
{
    std::vector<Program> out;
    if (const char* baseline = std::getenv("QM_BASELINE_PROGRAM"); baseline != nullptr && *baseline != '\0') {
        out.push_back({"baseline", baseline});
    }
    out.push_back({"current", qm::test::quillmarsh_program()});
    return out;
}

template <class Case> void add(const std::string& name, Case run)
{
    for (const Program& program : programs()) {
        benchmark::RegisterBenchmark((name + "/" + program.name).c_str(),
                                     [run, program](benchmark::State& state) { run(state, program); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
}

const bool kRegistered = [] {
    add("BM_FourDecksPlayingCpu", BM_FourDecksPlayingCpu);
    add("BM_EveryWindowOpenMemory", BM_EveryWindowOpenMemory);
    add("BM_SixDecksPlayingMemory", BM_SixDecksPlayingMemory);
    add("BM_FeedStoppedEveryWindow", [](benchmark::State& state, const Program& program) {
        BM_FeedStoppedEveryWindow(state, program, true);
    });
    add("BM_FeedStoppedButCueWindow", [](benchmark::State& state, const Program& program) {
        BM_FeedStoppedEveryWindow(state, program, false);
    });
    add("BM_IdleWakeupsNoSound",
        [](benchmark::State& state, const Program& program) { BM_IdleWakeups(state, program, false); });
    add("BM_IdleWakeupsSoundDevice",
        [](benchmark::State& state, const Program& program) { BM_IdleWakeups(state, program, true); });
    return true;
}();

} // namespace
