// The helper's start from the host:
//
//   BM_CheckForUpdatesInALargeHost  check_for_updates on the calling thread (the UI thread's part of
//                                   Check For Update) in a host holding 200 MiB resident: the pipe, the
//                                   fork and the child's exec, the watcher thread's start. The helper is
//                                   /bin/true; each one is reaped outside the timing. Target: under 10 ms.
#include "updater/helper_launch.hpp"
#include "updater/updater.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kResidentBytes = 200u << 20;

double resident_mib()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void BM_CheckForUpdatesInALargeHost(benchmark::State& state)
{
    // Touched, so that every page is resident and the fork has all of them to map.
    std::vector<char> held(kResidentBytes);
    std::memset(held.data(), 1, held.size());
    benchmark::DoNotOptimize(held.data());

    qm::updater::HelperLaunchSeams seams;
    seams.executable_path = []() -> qm::Result<std::string> { return std::string("/bin/true"); };
    seams.write_error = [](std::string_view) {};
    qm::updater::ProgramUpdater updater(nullptr, qm::process_environment(),
                                        std::make_shared<const qm::updater::HelperLauncher>(seams));
    updater.update_config([](qm::updater::UpdaterConfig& config) {
        config.appcast_url = "https://127.0.0.1:18443/appcast/linux.xml";
        config.public_key = "uf7SajQhDQOJk/3HV+k3shCAqkWxDOtCznm6/lu4Oqk=";
        config.app_name = "Quillmarsh Viewer Pro";
        config.app_version = "4.0.10";
    });
    for (auto _ : state) {
        updater.check_for_updates(true);
        state.PauseTiming();
        updater.reap_updater_helper();
        state.ResumeTiming();
    }
    state.counters["resident_mib"] = resident_mib();
}
BENCHMARK(BM_CheckForUpdatesInALargeHost)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
