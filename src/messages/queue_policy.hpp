// How full a cross-thread command queue may get, and which of its commands may be dropped then.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm {

// What a full queue does with a command of this kind.
enum class QueueAdmission
{
    // Refused once `capacity` commands wait (a rate-limited WARN): a display value, a feed datagram,
    // anything whose next arrival replaces it.
    droppable,
    // Refused only once `capacity + reserve` commands wait (a rate-limited ERROR): the operator's
    // data (a recorded cue, a setlist entry, a save, a routing change) and what finished work
    // produced (a cached transfer). Their producers are bounded by construction (a person, a file,
    // the transfer limits), so the reserve is never reached in a real show.
    essential,
    // Never refused while the queue is open: a stop or shutdown command, which each producer sends
    // once, so no input load can keep the consumer from ending.
    always,
};

// The bound of one queue type. Each message header specialises it for its command type; this one
// serves the types that have no rule of their own. Thread-safe: yes (constants only).
template <typename Command> struct QueuePolicy
{
    static constexpr std::string_view name = "command";
    static constexpr std::size_t capacity = 65536;
    static constexpr std::size_t reserve = 0;
    static QueueAdmission admission(const Command&) { return QueueAdmission::droppable; }
};

// The bound of one queue: droppable commands are refused once `capacity` wait, essential ones once
// `capacity + reserve` wait; `always` commands are taken whatever waits.
struct QueueLimits
{
    std::size_t capacity = 0;
    std::size_t reserve = 0;

    // How many may wait before a command of this admission is refused.
    std::size_t limit_for(QueueAdmission admission) const
    {
        switch (admission) {
        case QueueAdmission::always:
            return static_cast<std::size_t>(-1);
        case QueueAdmission::essential:
            return capacity + reserve;
        case QueueAdmission::droppable:
            break;
        }
        return capacity;
    }
};

template <typename Command> QueueLimits default_queue_limits()
{
    return QueueLimits{QueuePolicy<Command>::capacity, QueuePolicy<Command>::reserve};
}

} // namespace qm
