// A settings page's link opened while its launcher sleeps: the time until open_link returns to the UI
// thread (the launcher's start and nothing more).
#include "windows/settings/settings_window.hpp"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

void BM_SettingsOpenLinkWithSleepingLauncher(benchmark::State& state)
{
    char folder[] = "/tmp/qm-bench-link-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path launcher = std::filesystem::path(folder) / "sleeping-open";
    std::ofstream(launcher) << "#!/bin/sh\nexec /bin/sleep 0.5\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    double slowest_ms = 0;
    {
        qm::UrlOpener opener({{launcher.string()}});
        qm::windows::ProgramSettingsBackend backend(
            std::make_shared<qm::controller::SettingsHandlerContext>(), nullptr, opener);
        const QString url = QStringLiteral("https://localhost:8443/help");
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            backend.open_link(url);
            const auto took =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
            slowest_ms = std::max(slowest_ms, took.count());
        }
        // Every launcher ends within its sleep; the opener collects them before it goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    state.counters["slowest_ms"] = slowest_ms;
    std::filesystem::remove_all(folder);
}
// A fixed count: each iteration leaves a sleeping launcher until it ends.
BENCHMARK(BM_SettingsOpenLinkWithSleepingLauncher)->Iterations(50);

} // namespace
