// A record one thread publishes whole and any thread takes whole, without locks.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

namespace qm {

// A sequence lock over a trivially copyable record, kept in atomic words so that a read racing a
// publish is no data race: the reader copies the words and keeps the copy only when the sequence was
// even and unchanged around it. The words are stored with release and loaded with acquire instead of
// fences (plain moves on x86), which also lets ThreadSanitizer follow the ordering. A publish never waits; a
// read retries while one runs (a few stores), yielding after a while so that a preempted writer is not
// starved. Thread-safe: publish from one thread at a time (the one writer); read from any thread.
// Realtime-safe: yes for publish; read is lock-free but may retry.
template <class T> class SeqLocked
{
    static_assert(std::is_trivially_copyable_v<T>, "a sequence lock copies the record word by word");
    static_assert(std::is_default_constructible_v<T>);
    static constexpr std::size_t kWords = (sizeof(T) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);

  public:
    SeqLocked() : SeqLocked(T{}) {}
    explicit SeqLocked(const T& value) { publish(value); }
    SeqLocked(const SeqLocked&) = delete;
    SeqLocked& operator=(const SeqLocked&) = delete;

    void publish(const T& value)
    {
        std::array<std::uint64_t, kWords> words{};
        std::memcpy(words.data(), &value, sizeof(T));
        const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        // Release stores: a reader that sees any word of this publish also sees the odd sequence.
        for (std::size_t i = 0; i < kWords; ++i) {
            words_[i].store(words[i], std::memory_order_release);
        }
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    T read() const
    {
        std::array<std::uint64_t, kWords> words{};
        for (unsigned attempt = 0;; ++attempt) {
            const std::uint64_t before = sequence_.load(std::memory_order_acquire);
            if ((before & 1U) == 0) {
                // Acquire loads: the second look at the sequence cannot move before them.
                for (std::size_t i = 0; i < kWords; ++i) {
                    words[i] = words_[i].load(std::memory_order_acquire);
                }
                if (sequence_.load(std::memory_order_relaxed) == before) {
                    break;
                }
            }
            if (attempt >= 64) {
                std::this_thread::yield();
            }
        }
        T out;
        std::memcpy(static_cast<void*>(&out), words.data(), sizeof(T));
        return out;
    }

  private:
    std::atomic<std::uint64_t> sequence_{0};
    std::array<std::atomic<std::uint64_t>, kWords> words_{};
};

} // namespace qm
