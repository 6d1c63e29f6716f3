// Tests of the feed-group senders on loopback, the key helpers, and the interface lookups.
#include "io/udp_socket.hpp"
#include "net/manager/manager_fixture.hpp"

#include "feed/codec/brv_decode.hpp"
#include "feed/codec/brv_encode.hpp"
#include "io/interfaces.hpp"
#include "io/socket_address.hpp"
#include "net/brv/brv_commands.hpp"
#include "net/brv/feed_group_service.hpp"
#include "net/brv/feed_senders.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using asio::ip::udp;
using qm::feed::Bytes;

namespace {

// A socket on 127.0.0.1 that collects every datagram it gets.
class LoopbackReceiver
{
  public:
    // Port 0 lets the system choose a free port, which port() then reports. The spawned coroutine
    // uses this object, so io must not be run after the receiver is gone.
    explicit LoopbackReceiver(asio::io_context& io)
        : socket_(io, udp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        // Asks for 4 MiB (1 << 22), so that datagrams arriving while the test is not running io
        // can wait in the kernel.
        socket_.set_option(asio::socket_base::receive_buffer_size(1 << 22));
        asio::co_spawn(io, collect(), asio::detached);
    }
    std::uint16_t port() const { return socket_.local_endpoint().port(); }
    // Holds one entry per datagram in order of arrival. It is not cleared between transfers, so
    // counts taken from it are totals.
    std::vector<Bytes> datagrams;

  private:
    asio::awaitable<void> collect()
    {
        std::vector<std::uint8_t> buffer(65536);
        for (;;) {
            // as_tuple returns the error as a value, so a closed socket ends the loop quietly
            // instead of throwing out of a detached coroutine.
            auto [error, n] =
                co_await socket_.async_receive(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
            if (error) {
                co_return;
            }
            // The buffer is reused for the next datagram, so the n received bytes are copied out.
            datagrams.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    udp::socket socket_;
};

// Shared ownership lets a test hand its only reference to a detached send. The socket is bound to
// a port chosen by the system, since nothing here depends on the source port.
qm::io::SharedUdpSocket send_socket(asio::io_context& io)
{
    return std::make_shared<udp::socket>(io, udp::endpoint(asio::ip::address_v4::any(), 0));
}

Bytes file_of(std::size_t size)
{
    Bytes file(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, the pattern repeats only
        // after 256 bytes, and a 1200-byte chunk is not a multiple of that, so swapped full chunks
        // would change the joined file.
        file[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return file;
}

// A cached waveform file of `size` bytes that passes the file checks: one channel, peaks to the end.
Bytes waveform_file_of(std::size_t size)
{
    // The size must be at least 24: the header fields reach up to byte 23, and a smaller size
    // would also wrap around in the peak count.
    Bytes file = file_of(size);
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            // Writes the value with its low byte first: 441, or 0x1b9, becomes b9 01 00 00.
            file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    put(4, 1);
    put(8, 44100);
    put(12, 441);
    // The peaks take two bytes each from byte 24 on. For 5000 bytes the count is (5000 - 24) / 2 =
    // 2488, which ends exactly at the end of the file.
    put(20, static_cast<std::uint32_t>((size - 24) / 2));
    return file;
}

// 32 lower-case hex digits. Tests drop or add one character to get keys of the wrong length.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// Decodes every datagram as a waveform data packet and joins the chunks in order.
Bytes reassemble(const std::vector<Bytes>& datagrams, std::size_t expected_packets)
{
    Bytes payload;
    // Collecting the announced totals in a set lets one comparison check both that they agree and
    // that they equal the joined length. With no datagrams the set is empty and the check fails.
    std::set<std::uint64_t> totals;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        const auto& d = datagrams[i];
        EXPECT_EQ(d.at(0), 5);
        auto packet = qm::feed::decode_brv_data_packet(std::span(d).subspan(1));
        EXPECT_TRUE(packet.has_value());
        // A fatal assertion cannot be used in a function that returns a value, so the failed
        // decode is recorded above and the function leaves here before the packet is read.
        if (!packet) {
            return {};
        }
        EXPECT_EQ(packet->type, "waveform");
        EXPECT_EQ(packet->hash, qm::brv::hash_field_of(kKey));
        // Chunks are joined in order of arrival, so a lost, repeated or swapped chunk shows up as
        // an order that differs from its index.
        EXPECT_EQ(packet->order, i);
        EXPECT_EQ(packet->total_packets, expected_packets);
        EXPECT_LE(packet->data.size(), qm::brv::kWaveformChunkSize);
        payload.insert(payload.end(), packet->data.begin(), packet->data.end());
        totals.insert(packet->total);
    }
    EXPECT_EQ(totals, (std::set<std::uint64_t>{payload.size()})); // every chunk announces the whole length
    return payload;
}

TEST(FeedSenders, WaveformGoesOutInPacedChunksThatReassembleToTheFile)
{
    asio::io_context io;
    // Pacing follows this clock, which moves only on advance, while the datagrams travel over a
    // real socket and need io to run.
    qm::io::ManualClock clock;
    LoopbackReceiver receiver(io);
    // The file alone would fill exactly two chunks of 1200 bytes; what the encoding adds pushes it
    // into a third, shorter one.
    const Bytes file = file_of(2400);
    const auto encoded = qm::feed::encode_waveform_data({qm::brv::hash_field_of(kKey), file, false});
    ASSERT_TRUE(encoded.has_value());
    // Rounds up: 2400 bytes would give 2 packets, and 2401 would give (2401 + 1199) / 1200 = 3.
    const std::size_t packets = (encoded->size() + 1199) / 1200;
    ASSERT_EQ(packets, 3U);

    asio::co_spawn(
        io, qm::brv::send_waveform_task(kKey, file, "127.0.0.1", receiver.port(), send_socket(io), clock),
        asio::detached);
    // The task has to be waiting on the clock before the first advance, or that time could pass
    // before its wait begins.
    qm::test::settle(io);
    for (std::size_t sent = 1; sent <= packets; ++sent) {
        // The first chunk waits as well. Chunks are due at 8, 16 and 24 ms, and each round checks
        // that nothing has left 1 ms before the mark.
        clock.advance(7ms);
        qm::test::settle(io);
        EXPECT_EQ(receiver.datagrams.size(), sent - 1) << "a chunk left before its 8 ms";
        clock.advance(1ms);
        ASSERT_TRUE(qm::test::run_until(io, [&] { return receiver.datagrams.size() == sent; }));
    }
    // Leaves time for several more chunks, to show that the send has ended after the last one.
    clock.advance(100ms);
    qm::test::settle(io);
    EXPECT_EQ(receiver.datagrams.size(), packets);

    std::vector<std::size_t> sizes;
    std::uint64_t total = 0;
    for (const auto& d : receiver.datagrams) {
        auto packet = qm::feed::decode_brv_data_packet(std::span(d).subspan(1));
        ASSERT_TRUE(packet.has_value());
        sizes.push_back(packet->data.size());
        total = packet->total;
    }
    // The first chunks are full and the last one carries the rest, without padding.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1200, 1200, encoded->size() - 2400}));
    EXPECT_EQ(total, encoded->size());
    const Bytes payload = reassemble(receiver.datagrams, packets);
    EXPECT_EQ(payload, *encoded);
    auto waveform = qm::feed::decode_waveform_data(payload);
    ASSERT_TRUE(waveform.has_value());
    EXPECT_EQ(waveform->data, file);
    EXPECT_FALSE(waveform->replace);
}

TEST(FeedSenders, UdpSendReachesAHostAndBadTargetsAreLogged)
{
    asio::io_context io;
    qm::test::NetLogCapture logs;
    qm::io::SteadyClock steady;
    LoopbackReceiver receiver(io);
    auto socket = send_socket(io);
    // With no group given, the datagram goes to the host.
    asio::co_spawn(io, qm::brv::send_udp_task({3, 2}, "127.0.0.1", std::nullopt, receiver.port(), socket),
                   asio::detached);
    ASSERT_TRUE(qm::test::run_until(io, [&] { return receiver.datagrams.size() == 1; }));
    EXPECT_EQ(receiver.datagrams[0], (Bytes{3, 2}));

    // Host names are refused rather than looked up, and the group must be IPv4. In the second send
    // the error names the group, so the host is not what gets parsed when a group is present.
    asio::co_spawn(io, qm::brv::send_udp_task({1}, "localhost", std::nullopt, 7000, socket), asio::detached);
    asio::co_spawn(io, qm::brv::send_udp_task({1}, "", std::string("::1"), 7000, socket), asio::detached);
    asio::co_spawn(io, qm::brv::send_waveform_task(kKey, {1}, "host.lan", 3650, socket, steady),
                   asio::detached);
    qm::test::settle(io);
    EXPECT_EQ(logs.count("error Invalid UDP target address localhost: invalid socket address syntax"), 1U);
    EXPECT_EQ(logs.count("error Invalid multicast address ::1: invalid socket address syntax"), 1U);
    EXPECT_EQ(logs.count("error Invalid UDP target address host.lan: invalid socket address syntax"), 1U);
}

TEST(FeedSenders, KeyHelpersAndAddressParsing)
{
    // The field holds the characters of the key themselves, one per byte, so its last byte is the
    // letter and not a decoded hex value.
    EXPECT_EQ(qm::brv::hash_field_of(kKey)[31], 'f');
    const qm::feed::TrackKey zeros{};
    EXPECT_EQ(qm::brv::hash_field_of(kKey.substr(1)), zeros);
    EXPECT_EQ(qm::brv::hash_field_of(kKey + "0"), zeros);

    EXPECT_TRUE(qm::brv::is_track_key(kKey));
    // The upper-case key and the 32 spaces have the right length, so it is their characters that
    // get them refused.
    for (const std::string& bad :
         {kKey.substr(1), kKey + "a", std::string("0123456789ABCDEF0123456789abcdef"),
          std::string("../../../../../../etc/passwd00000"), std::string(32, ' ')}) {
        EXPECT_FALSE(qm::brv::is_track_key(bad)) << bad;
    }

    const auto buffer = qm::brv::new_recv_buffer_64k();
    EXPECT_EQ(buffer.size(), 65536U);
    // The capacity equals the size, so the buffer carries no spare memory.
    EXPECT_EQ(buffer.capacity(), 65536U);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));

    struct Case
    {
        const char* text;
        const char* endpoint; // none: refused
    };
    // Port 0 is accepted. An IPv6 address needs brackets to set it apart from its port, names and
    // three-part addresses are refused, 70000 is above the 16-bit limit of 65535, and neither a
    // leading space nor a missing port is forgiven.
    const Case cases[] = {{"127.0.0.1:3650", "127.0.0.1:3650"},
                          {"239.0.0.1:0", "239.0.0.1:0"},
                          {"[::1]:7000", "[::1]:7000"},
                          {"::1:7000", nullptr},
                          {"localhost:7000", nullptr},
                          {"1.2.3:7000", nullptr},
                          {"1.2.3.4:70000", nullptr},
                          {"1.2.3.4:", nullptr},
                          {" 1.2.3.4:80", nullptr},
                          {"1.2.3.4", nullptr}};
    for (const auto& c : cases) {
        auto parsed = qm::io::parse_socket_address(c.text);
        if (c.endpoint == nullptr) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.text;
        std::ostringstream text;
        // Printing the parsed endpoint and comparing the text checks address, port and brackets in
        // one step.
        text << *parsed;
        EXPECT_EQ(text.str(), c.endpoint);
    }
}

// --- cached waveforms through the manager ---

class CachedWaveform : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's directory.
        // Tests in one process share the name, so leftovers are removed before the cache directory
        // is made.
        config_dir = fs::temp_directory_path() / ("qm-netmgr-" + std::to_string(::getpid()));
        fs::remove_all(config_dir);
        fs::create_directories(config_dir / "cache");
        auto [p, receiver] = qm::net::make_net_command_queue(io.get_executor());
        poster = p;
        qm::net::NetworkManagerInputs inputs(std::move(receiver));
        qm::net::NetWorld world;
        // The directory and the clock have to be in the world before the service is made from it.
        // The clock is passed as a pointer to the fixture's own, which is how a test controls the
        // pacing.
        world.config_dir = config_dir;
        world.clock = &clock;
        inputs.services.add(qm::brv::make_feed_group_service(world));
        asio::co_spawn(io, qm::net::run_network_manager(std::move(inputs)), asio::detached);
        qm::test::settle(io);
    }
    void TearDown() override { fs::remove_all(config_dir); }

    void write_cache(const std::string& key, const Bytes& bytes)
    {
        // The key goes into the file name unchecked, so a test can also plant a file under a name
        // that is not a valid key.
        std::ofstream out(config_dir / "cache" / (key + ".rwf"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    void request(const std::string& key)
    {
        // Every request names the same host and port, so two requests with one key count as the
        // same transfer.
        ASSERT_FALSE(qm::brv::make_feed_group_poster(poster)->post(
            qm::brv::SendCachedWaveform{receiver.port(), "127.0.0.1", key}));
        // Lets the manager take the command up while the manual clock stands still.
        qm::test::settle(io);
    }

    // Advances the clock chunk by chunk until `count` datagrams have arrived.
    bool deliver(std::size_t count)
    {
        // The step limit turns a lost chunk into a false result instead of an endless loop. The
        // count is the total since the receiver was made, and going past it also fails the final
        // comparison.
        for (int step = 0; step < 100 && receiver.datagrams.size() < count; ++step) {
            clock.advance(qm::brv::kWaveformChunkPacing);
            // The clock step is simulated but delivery over the socket is not, so each step gets
            // up to 20 ms of real time. A step without a datagram is no failure; the loop goes on.
            qm::test::run_until(
                io, [&] { return receiver.datagrams.size() >= count; }, 20ms);
        }
        return receiver.datagrams.size() == count;
    }

    // Declared first because the receiver below is constructed with it, and members are
    // initialised in order of declaration.
    asio::io_context io;
    qm::test::NetLogCapture logs;
    qm::io::ManualClock clock;
    LoopbackReceiver receiver{io};
    fs::path config_dir;
    std::shared_ptr<qm::net::NetCommandPoster> poster;
};

TEST_F(CachedWaveform, OneTransferPerRequesterAndKeyAtATime)
{
    const Bytes file = waveform_file_of(5000);
    write_cache(kKey, file);
    const auto encoded = qm::feed::encode_waveform_data({qm::brv::hash_field_of(kKey), file, false});
    const std::size_t packets = (encoded->size() + 1199) / 1200;

    request(kKey);
    request(kKey); // while the first runs: dropped
    ASSERT_TRUE(deliver(packets));
    // Had the second request been accepted, its chunks would fall due within this second and raise
    // the count.
    clock.advance(1s);
    qm::test::settle(io);
    EXPECT_EQ(receiver.datagrams.size(), packets);
    EXPECT_EQ(
        logs.count_containing("debug Waveform for hash " + kKey + " is already being sent to 127.0.0.1"), 1U);
    auto waveform = qm::feed::decode_waveform_data(reassemble(receiver.datagrams, packets));
    ASSERT_TRUE(waveform.has_value());
    EXPECT_EQ(waveform->data, file);

    request(kKey); // the first has ended: served again
    // The datagrams of the first transfer are still in the list, so the target is twice the packet
    // count.
    EXPECT_TRUE(deliver(2 * packets));
}

TEST_F(CachedWaveform, MissingFilesAndNonKeysSendNothing)
{
    // A well-formed key, so it passes the key check and fails only at the file lookup. That gives
    // two log entries: the system's reason at debug level and the refusal at error level.
    const std::string missing = "ffffffffffffffffffffffffffffffff";
    request(missing);
    EXPECT_EQ(logs.count("debug No cached waveform for hash " + missing + ": No such file or directory"), 1U);
    EXPECT_EQ(logs.count("error No waveform data for hash " + missing), 1U);

    // A key that is not an MD5 in lower-case hex never becomes a path.
    write_cache("0123456789ABCDEF0123456789ABCDEF", file_of(10));
    fs::create_directories(config_dir / "secret");
    for (const std::string& bad :
         {std::string("0123456789ABCDEF0123456789ABCDEF"), std::string("../secret/x"), std::string("")}) {
        request(bad);
        // The upper-case file does exist in the cache, and the message differs from the one for a
        // missing file, so it is the key check that refuses.
        EXPECT_EQ(logs.count("error No waveform data for hash \"" + bad + "\": not a track key"), 1U) << bad;
    }
    // A chunk started by mistake would wait for its pacing, so time has to pass before an empty
    // list means anything.
    clock.advance(1s);
    qm::test::settle(io);
    EXPECT_TRUE(receiver.datagrams.empty());
}

TEST_F(CachedWaveform, ABrokenFileIsRemovedNotServed)
{
    Bytes truncated = waveform_file_of(5000);
    // The header still counts 2488 peaks, while 3000 bytes have room for only (3000 - 24) / 2 =
    // 1488.
    truncated.resize(3000); // the header promises more peaks than the file holds
    write_cache(kKey, truncated);
    request(kKey);
    clock.advance(1s);
    qm::test::settle(io);
    EXPECT_TRUE(receiver.datagrams.empty());
    // The file is deleted, so a later request for this key finds nothing in the cache.
    EXPECT_FALSE(fs::exists(config_dir / "cache" / (kKey + ".rwf")));
    EXPECT_EQ(logs.count_containing("warning Removed broken cache file " +
                                    (config_dir / "cache" / (kKey + ".rwf")).string() +
                                    ": File too small for peak data"),
              1U);
    // The requester's side of the log reads the same as for a missing file; only the warning tells
    // the two apart.
    EXPECT_EQ(logs.count("error No waveform data for hash " + kKey), 1U);
}

// --- interface lookups ---

TEST(IfaceLookups, BroadcastCapableAddressesOnly)
{
    using asio::ip::make_address_v4;
    // The last field says whether the interface can broadcast. eth0 appears twice, with different
    // addresses and masks, so a lookup by name could not tell its entries apart.
    const qm::io::FixedInterfaces interfaces({
        {"lo", make_address_v4("127.0.0.1"), make_address_v4("255.0.0.0"), false},
        {"eth0", make_address_v4("192.168.1.20"), make_address_v4("255.255.255.0"), true},
        {"tun0", make_address_v4("10.8.0.2"), make_address_v4("255.255.255.255"), false},
        {"eth0", make_address_v4("192.168.7.5"), make_address_v4("255.255.0.0"), true},
    });
    EXPECT_EQ(qm::io::list_ipv4_interfaces(interfaces),
              (std::vector<qm::io::InterfaceEntry>{{"192.168.1.20", "eth0"}, {"192.168.7.5", "eth0"}}));
    EXPECT_EQ(qm::io::broadcast_address_of_interface(interfaces, make_address_v4("192.168.7.5")),
              make_address_v4("192.168.255.255"));
    EXPECT_FALSE(qm::io::broadcast_address_of_interface(interfaces, make_address_v4("127.0.0.1")));
    EXPECT_FALSE(qm::io::broadcast_address_of_interface(interfaces, make_address_v4("192.168.1.21")));

    const qm::io::FixedInterfaces loopback_only({{"lo", make_address_v4("127.0.0.1"), std::nullopt, false}});
    EXPECT_TRUE(qm::io::list_ipv4_interfaces(loopback_only).empty());
}

} // namespace
