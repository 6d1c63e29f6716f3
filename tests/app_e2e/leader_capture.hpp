// What the program tells the feed group as its leader: the leader packets taken off lo.
#pragma once

#include "feed/codec/brv_decode.hpp"
#include "support/lo_capture.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace qm::app::test {

// Every leader packet sent to the feed group (239.0.0.1 and the port) while alive, taken off lo without a
// socket on the port: each datagram is the type byte 5 and a data envelope of type "leader".
class LeaderCapture
{
  public:
    explicit LeaderCapture(std::uint16_t port = 3650)
        : port_(port), thread_([this] {
              const std::uint32_t group = boost::asio::ip::make_address_v4("239.0.0.1").to_uint();
              while (!stop_) {
                  auto datagram = capture_.next_to(group, port_, std::chrono::milliseconds(200));
                  if (!datagram || datagram->outgoing || datagram->payload.size() <= 1 ||
                      datagram->payload[0] != 5) {
                      continue;
                  }
                  auto packet = feed::decode_brv_data_packet(std::span(datagram->payload).subspan(1));
                  if (packet && packet->type == "leader") {
                      std::lock_guard lock(mutex_);
                      leaders_.push_back(packet->data);
                  }
              }
          })
    {
    }
    ~LeaderCapture()
    {
        stop_ = true;
        thread_.join();
    }
    std::vector<feed::Bytes> leaders() const
    {
        std::lock_guard lock(mutex_);
        return leaders_;
    }

  private:
    std::uint16_t port_;
    qm::test::LoCapture capture_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<feed::Bytes> leaders_;
    std::thread thread_;
};

// Whether the packet's data holds `text`'s bytes.
inline bool carries(const feed::Bytes& data, const std::string& text)
{
    const feed::Bytes wanted(text.begin(), text.end());
    return std::search(data.begin(), data.end(), wanted.begin(), wanted.end()) != data.end();
}

} // namespace qm::app::test
