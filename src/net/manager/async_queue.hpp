// The network thread's queues are the I/O layer's (io/async_queue.hpp), named here as the network
// manager and its services have always named them.
#pragma once

#include "io/async_queue.hpp"

namespace qm::net {

using io::drain;
using io::kUnbounded;
using io::make_queue;
using io::QueueReceiver;
using io::QueueSender;
using io::Unit;

} // namespace qm::net
