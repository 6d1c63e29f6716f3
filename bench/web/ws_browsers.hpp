// Browsers on "/ws" for the benchmarks: Beast WebSocket clients over TLS that trust one certificate file,
// all read on one thread of their own, each noting when it read every frame; and one tick of the deck
// grid's feed.
#pragma once

#include "web/web_commands.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qm::web {

inline constexpr int kDecks = 6;
inline constexpr int kFramesPerTick = kDecks + 1; // the decks, then the live timecode

// One tick of the deck grid's feed commands: six decks' states, then the live timecode; `tick` is in
// each. Thread-safe: yes.
inline void post_deck_grid_tick(FeedPoster& feed, int tick)
{
    for (int deck = 1; deck <= kDecks; ++deck) {
        (void)feed.post(
            DeckTimecode{static_cast<std::uint8_t>(deck), 0, 1, 2, static_cast<std::uint8_t>(tick % 25),
                         25.0F, static_cast<double>(tick) * 0.04, 300.0 - static_cast<double>(tick) * 0.04,
                         "Track " + std::to_string(deck)});
    }
    (void)feed.post(LiveTimecode{0, static_cast<std::uint8_t>(tick / 1500 % 60),
                                 static_cast<std::uint8_t>(tick / 25 % 60),
                                 static_cast<std::uint8_t>(tick % 25), 25.0});
}

// Browsers on "/ws", all read on one thread of their own; each notes when it read every frame.
class Browsers
{
  public:
    using Clock = std::chrono::steady_clock;

    Browsers(std::uint16_t port, const std::filesystem::path& certificate, int count)
    {
        tls_.load_verify_file(certificate.string());
        tls_.set_verify_mode(boost::asio::ssl::verify_peer);
        tls_.set_verify_callback(boost::asio::ssl::host_name_verification("127.0.0.1"));
        const boost::asio::ip::tcp::endpoint server(boost::asio::ip::make_address_v4("127.0.0.1"), port);
        for (int i = 0; i < count; ++i) {
            auto browser = std::make_unique<Browser>(io_, tls_);
            boost::system::error_code ec;
            browser->ws.next_layer().next_layer().connect(server, ec);
            if (!ec) {
                browser->ws.next_layer().handshake(boost::asio::ssl::stream_base::client, ec);
            }
            if (!ec) {
                browser->ws.handshake("127.0.0.1:" + std::to_string(port), "/ws", ec);
            }
            if (ec) {
                error_ = "browser " + std::to_string(i) + ": " + ec.message();
                return;
            }
            browser->arrivals.reserve(1 << 16);
            browsers_.push_back(std::move(browser));
        }
        for (auto& browser : browsers_) {
            read(*browser);
        }
        thread_ = std::thread([this] { io_.run(); });
    }
    Browsers(const Browsers&) = delete;
    Browsers& operator=(const Browsers&) = delete;
    ~Browsers()
    {
        io_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    const std::string& error() const { return error_; }

    // The frames every browser has read so far: the fewest of any.
    std::size_t fewest() const
    {
        std::size_t least = static_cast<std::size_t>(-1);
        for (const auto& browser : browsers_) {
            least = std::min(least, browser->count.load(std::memory_order_acquire));
        }
        return least;
    }
    // When the last browser read its frame number `index`; none while one has not.
    std::optional<Clock::time_point> last_arrival(std::size_t index) const
    {
        Clock::time_point last{};
        for (const auto& browser : browsers_) {
            if (browser->count.load(std::memory_order_acquire) <= index) {
                return std::nullopt;
            }
            last = std::max(last, browser->arrivals[index]);
        }
        return last;
    }
    bool failed() const { return failed_.load(); }

  private:
    struct Browser
    {
        Browser(boost::asio::io_context& io, boost::asio::ssl::context& tls) : ws(io, tls) {}
        boost::beast::websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> ws;
        boost::beast::flat_buffer buffer;
        std::vector<Clock::time_point> arrivals; // written on the reading thread, up to `count`
        std::atomic<std::size_t> count{0};
    };

    void read(Browser& browser)
    {
        browser.ws.async_read(browser.buffer, [this, &browser](boost::system::error_code ec, std::size_t) {
            if (ec) {
                failed_ = true;
                return;
            }
            if (browser.arrivals.size() < browser.arrivals.capacity()) {
                browser.arrivals.push_back(Clock::now());
                browser.count.store(browser.arrivals.size(), std::memory_order_release);
            }
            browser.buffer.clear();
            read(browser);
        });
    }

    boost::asio::io_context io_;
    boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_client};
    std::vector<std::unique_ptr<Browser>> browsers_;
    std::thread thread_;
    std::atomic<bool> failed_{false};
    std::string error_;
};

} // namespace qm::web
