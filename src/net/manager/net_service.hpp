// What the network manager starts: the service factory seam, the shared flags and cells it hands out.
#pragma once

#include "feed/events/brv_event.hpp"
#include "net/brv/brv_listener.hpp"
#include "messages/command_sender.hpp"
#include "messages/net_command.hpp"
#include "io/stop.hpp"
#include "io/udp_socket.hpp"
#include "net/manager/async_queue.hpp"
#include "net/manager/feed_message.hpp"
#include "net/manager/latest_value.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::net {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
// A mode cell (web viewer mode, sharing mode and role): 0 or 1, read by the service it configures.
using ModeCell = std::shared_ptr<std::atomic<std::uint8_t>>;
using BrvEventPoster = std::shared_ptr<CommandSender<feed::BrvEvent>>;
using DeckTitleList = std::array<std::string, 6>;

// The seven running flags the rest of the program reads. Thread-safe: yes (atomics).
struct RunningFlags
{
    SharedFlag brv_listener_running;
    SharedFlag osc_listener_running;
    SharedFlag artnet_listener_running;
    SharedFlag sacn_listener_running;
    SharedFlag tcnet_running;
    SharedFlag web_server_running;
    SharedFlag skerrowlane_running;

    // Seven fresh flags, all false.
    static RunningFlags make();
};

// The sharing service's room code in use, shared with start-up. Thread-safe: yes.
class RoomCodeCell
{
  public:
    std::string get() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void set(std::string text)
    {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

// What an OSC, Art-Net or sACN control listener gets besides its command's arguments.
struct ControlListenerArgs
{
    std::shared_ptr<MediatorSender> mediator;
    // Set by the manager at the start. A run that ends by itself clears it only while no newer
    // start has replaced the run: the replaced run ends after the new one has begun.
    SharedFlag running;
    io::StopToken stop;
};

// A started web server or sharing client must end when its feed disconnects: a second start
// detaches the old task and disconnects its feed, and the shutdown queue is shared by every run,
// so an old task that lingered could take the unit meant for the current one.
struct WebServerArgs
{
    std::uint16_t port = 0;
    ModeCell web_viewer_mode;
    QueueReceiver<FeedMessage> feed;
    // Shared with the manager, which sends one unit on a stop and drains what is left afterwards.
    std::shared_ptr<QueueReceiver<Unit>> shutdown;
    BrvEventPoster brv_events;
};

struct SharingClientArgs
{
    std::string room_code;
    ModeCell mode;
    ModeCell role;
    LatestValue<std::optional<std::vector<std::uint8_t>>>::Reader fader_levels;
    LatestValue<DeckTitleList>::Reader deck_titles;
    QueueReceiver<FeedMessage> feed;
    std::shared_ptr<QueueReceiver<Unit>> shutdown;
};

// The four name and value pairs of a feedback submission, in order.
using FeedbackRecord = std::vector<std::pair<std::string, std::string>>;

// A running Ableton Link session. Thread-safe: no; used by the manager on the network thread.
class LinkSession
{
  public:
    virtual ~LinkSession() = default;
    // Leaves the session; the instance is dropped afterwards.
    virtual boost::asio::awaitable<void> disable() = 0;
    // Sets the tempo and forces the beat (quantum 4) at the current Link time, then commits.
    virtual void set_tempo(double beat, double bpm) = 0;
};

// What the show-control outputs (OSC, Art-Net, grandMA3) are given when the manager starts.
struct OutputContext
{
    boost::asio::any_io_executor executor;
    io::SharedUdpSocket send_socket;
    QueueSender<SacnCommand> sacn_commands; // the output interface follows the Art-Net bind address
    SharedFlag osc_listener_running;        // OSC output goes out only while the OSC input runs
};

// The output targets and their sends. Each call handles one command on the network thread and
// spawns its sends as detached tasks, except the Art-Net timecode, which the manager awaits.
class ShowControlOutputs
{
  public:
    virtual ~ShowControlOutputs() = default;
    virtual void send_osc(net_command::SendOsc command) = 0;
    virtual void send_osc_to(net_command::SendOscTo command) = 0;
    virtual boost::asio::awaitable<void> send_art_timecode(net_command::SendArtTimecode command) = 0;
    virtual void send_art_dmx(net_command::SendArtDmx command) = 0;
    virtual void set_osc_target(net_command::SetOscTarget command) = 0;
    virtual void set_artnet_bind_address(net_command::SetArtnetBindAddress command) = 0;
    virtual void set_artnet_enabled(net_command::SetArtnetEnabled command) = 0;
    virtual void set_ma3_command(net_command::SetMa3Command command) = 0;
    virtual void ma3_bpm(net_command::Ma3Bpm command) = 0;
    virtual void set_ma3_target(net_command::SetMa3Target command) = 0;
    virtual void set_ma3_address(net_command::SetMa3Address command) = 0;
    virtual void set_ma3_enabled(net_command::SetMa3Enabled command) = 0;
};

// Every task the manager starts, as coroutines it spawns on the network thread. Each service
// reports its own failures. Thread-safe: no; called on the network thread.
class NetServiceFactory
{
  public:
    virtual ~NetServiceFactory() = default;

    virtual boost::asio::awaitable<void> brv_listener(net_command::StartBrvListener command,
                                                      BrvEventPoster events, io::StopToken stop) = 0;
    virtual boost::asio::awaitable<void> osc_listener(net_command::StartOscListener command,
                                                      ControlListenerArgs args) = 0;
    virtual boost::asio::awaitable<void> artnet_listener(net_command::StartArtnetListener command,
                                                         ControlListenerArgs args) = 0;
    virtual boost::asio::awaitable<void> sacn_listener(net_command::StartSacnListener command,
                                                       ControlListenerArgs args) = 0;
    virtual boost::asio::awaitable<void> tcnet_master(std::string bind_address,
                                                      std::shared_ptr<QueueReceiver<Unit>> stop) = 0;
    virtual boost::asio::awaitable<void> web_server(WebServerArgs args) = 0;
    virtual std::string load_or_create_room_code(bool regenerate) = 0;
    virtual boost::asio::awaitable<void> sharing_client(SharingClientArgs args) = 0;
    // The session, or null when the start failed (reported by the service itself). An exception
    // means the start task itself failed.
    virtual boost::asio::awaitable<std::unique_ptr<LinkSession>> start_link() = 0;
    // Started with the manager and never stopped by it.
    virtual boost::asio::awaitable<void> sacn_sender(QueueReceiver<SacnCommand> commands) = 0;
    virtual std::unique_ptr<ShowControlOutputs> outputs(OutputContext context) = 0;
    virtual boost::asio::awaitable<void> submit_feedback(FeedbackRecord record) = 0;
    virtual boost::asio::awaitable<void> resend_saved_feedback() = 0;
    virtual boost::asio::awaitable<void> download_support_client() = 0;
};

// The services this build has: the real BRV listener, and stand-ins for the services still to
// come, which log that they are not available and otherwise behave like an idle service (a
// listener or server runs until it is told to stop). Later services override their member.
class DefaultNetServices : public NetServiceFactory
{
  public:
    // What the services read of the world besides their commands.
    struct World
    {
        const io::InterfaceSource* interfaces = nullptr; // null: the system's interfaces
        io::Clock* clock = nullptr;                      // null: the steady clock
        boost::asio::any_io_executor worker;         // decoding and storing transfers
        std::optional<std::filesystem::path> config_dir;
        std::shared_ptr<RoomCodeCell> room_code; // the code start-up loaded
    };

    explicit DefaultNetServices(World world) : world_(std::move(world)) {}

    boost::asio::awaitable<void> brv_listener(net_command::StartBrvListener command, BrvEventPoster events,
                                              io::StopToken stop) override;
    boost::asio::awaitable<void> osc_listener(net_command::StartOscListener command,
                                              ControlListenerArgs args) override;
    boost::asio::awaitable<void> artnet_listener(net_command::StartArtnetListener command,
                                                 ControlListenerArgs args) override;
    boost::asio::awaitable<void> sacn_listener(net_command::StartSacnListener command,
                                               ControlListenerArgs args) override;
    boost::asio::awaitable<void> tcnet_master(std::string bind_address,
                                              std::shared_ptr<QueueReceiver<Unit>> stop) override;
    boost::asio::awaitable<void> web_server(WebServerArgs args) override;
    std::string load_or_create_room_code(bool regenerate) override;
    boost::asio::awaitable<void> sharing_client(SharingClientArgs args) override;
    boost::asio::awaitable<std::unique_ptr<LinkSession>> start_link() override;
    boost::asio::awaitable<void> sacn_sender(QueueReceiver<SacnCommand> commands) override;
    std::unique_ptr<ShowControlOutputs> outputs(OutputContext context) override;
    boost::asio::awaitable<void> submit_feedback(FeedbackRecord record) override;
    boost::asio::awaitable<void> resend_saved_feedback() override;
    boost::asio::awaitable<void> download_support_client() override;

  protected:
    const World& world() const { return world_; }

  private:
    World world_;
};

} // namespace qm::net
