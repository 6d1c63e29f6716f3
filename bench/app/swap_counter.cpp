// Preloaded into the program by bench_program: counts each window's frames as the buffer swaps of its
// X drawable, in a file the benchmark reads while the program runs (QM_SWAP_COUNTS names it; the
// benchmark makes it kSwapSlots slots long). The program is not changed and does not know.
#include "bench/app/swap_counts.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

using SwapBuffers = void (*)(void*, unsigned long);

qm::bench::SwapSlot* slots()
{
    static qm::bench::SwapSlot* mapped = [] {
        const char* path = std::getenv("QM_SWAP_COUNTS");
        if (path == nullptr) {
            return static_cast<qm::bench::SwapSlot*>(nullptr);
        }
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return static_cast<qm::bench::SwapSlot*>(nullptr);
        }
        void* memory = ::mmap(nullptr, sizeof(qm::bench::SwapSlot) * qm::bench::kSwapSlots,
                              PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        return memory == MAP_FAILED ? nullptr : static_cast<qm::bench::SwapSlot*>(memory);
    }();
    return mapped;
}

void count(unsigned long drawable)
{
    qm::bench::SwapSlot* table = slots();
    if (table == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < qm::bench::kSwapSlots; ++i) {
        std::atomic_ref<std::uint64_t> id(table[i].drawable);
        std::uint64_t seen = id.load();
        if (seen == 0 && id.compare_exchange_strong(seen, drawable)) {
            seen = drawable;
        }
        if (seen == drawable) {
            std::atomic_ref<std::uint64_t>(table[i].swaps).fetch_add(1);
            return;
        }
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(void* display, unsigned long drawable)
{
    static const auto next = reinterpret_cast<SwapBuffers>(::dlsym(RTLD_NEXT, "glXSwapBuffers"));
    count(drawable);
    if (next != nullptr) {
        next(display, drawable);
    }
}
