// The sACN receiver: one universe's socket on port 5568 and the rules that turn datagrams into the
// data of the source that currently counts (sequence, preview, priority, termination, time-out).
#pragma once

#include "io/clock.hpp"
#include "net/sacn/sacn_packet.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <map>
#include <span>
#include <vector>

namespace qm::sacn {

inline constexpr auto kSourceTimeout = std::chrono::milliseconds(2500);

// Which data of one universe counts, from several sources. Thread-safe: no (owned by its receiver).
class SacnSourceMerge
{
  public:
    explicit SacnSourceMerge(std::uint16_t universe) : universe_(universe) {}

    // The data item to deliver, or why this datagram gives none.
    Result<SacnData> accept(std::span<const std::uint8_t> datagram, io::Clock::time_point now);

    std::size_t sources() const { return sources_.size(); }

  private:
    struct Source
    {
        std::uint8_t sequence = 0;
        std::uint8_t priority = 0;
        io::Clock::time_point heard;
    };

    std::uint16_t universe_;
    std::map<Cid, Source> sources_;
};

// Thread-safe: no (network thread).
class SacnReceiver
{
  public:
    // Binds 0.0.0.0:5568 with address and port reuse, non-blocking. Refuses universes outside 1..=63999.
    static Result<SacnReceiver> create(const boost::asio::any_io_executor& executor, std::uint16_t universe);

    // Joins the universe's group on each address.
    Result<void> join(const std::vector<boost::asio::ip::address_v4>& interfaces);

    boost::asio::ip::udp::socket& socket() { return socket_; }
    std::uint16_t universe() const { return universe_; }
    SacnSourceMerge& merge() { return merge_; }

  private:
    SacnReceiver(boost::asio::ip::udp::socket socket, std::uint16_t universe)
        : socket_(std::move(socket)), universe_(universe), merge_(universe)
    {
    }

    boost::asio::ip::udp::socket socket_;
    std::uint16_t universe_;
    SacnSourceMerge merge_;
};

} // namespace qm::sacn
