// A network manager on the test's own io_context, with recording services and a log capture.
#pragma once

#include "io/clock.hpp"
#include "net/manager/network_manager.hpp"

#include "logging/log.hpp"
#include "support/asio_run.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace qm::test {

// Records the network loggers' lines as "<level> <message>".
class NetLogCapture : public LogCapture
{
  public:
    NetLogCapture() : LogCapture({qm::log::logger("networking"), qm::log::logger("utls")}, 2000) {}
};

} // namespace qm::test
