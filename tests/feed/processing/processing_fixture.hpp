// A processing-thread context wired to recording fakes, and small event builders.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "audio/audio_feed_events.hpp"
#include "controller/ui_feed_events.hpp"
#include "feed/processing/brv_processor.hpp"
#include "feed/support/recording_sinks.hpp"
#include "messages/service_command.hpp"
#include "messages/testing/recording_sender.hpp"
#include "midi/midi_feed_events.hpp"
#include "net/artnet/feed_artnet.hpp"
#include "net/brv/feed_group_events.hpp"
#include "net/link/link_feed_events.hpp"
#include "net/osc/feed_osc.hpp"
#include "scripting/script_feed_events.hpp"
#include "sharing/sharing_commands.hpp"
#include "web/web_feed_events.hpp"

namespace qm::feed::testing {

inline constexpr std::uint32_t kSource = 0x0a000001; // 10.0.0.1
inline constexpr std::uint32_t kMixer = 0x0a000009;  // 10.0.0.9
inline constexpr std::uint32_t kStranger = 0x0a0000fe;

inline BrvTimePacket time_packet(std::uint8_t deck, double position, std::uint8_t beat = 1,
                                 double bpm = 120.0, double position2 = 0.0)
{
    BrvTimePacket p;
    p.deck = deck;
    p.position = position;
    p.position2 = position2;
    p.beat = beat;
    p.bpm = bpm;
    p.pitch = 1.0;
    p.length = 300.0;
    return p;
}

inline BrvMetadataPacket metadata_packet(std::uint8_t deck, std::string title, std::string artist = "Artist",
                                         std::string album = "Album")
{
    return BrvMetadataPacket{deck, std::move(title), std::move(artist), std::move(album), "/music/file.mp3"};
}

template <typename T, typename Variant> std::vector<T> only(const std::vector<Variant>& all)
{
    std::vector<T> out;
    for (const auto& v : all) {
        if (const T* t = std::get_if<T>(&v))
            out.push_back(*t);
    }
    return out;
}

// The network commands the outputs of the feed send, by the names the tests use.
namespace nc {
using artnet::SendArtTimecode;
using brv::SendCachedWaveform;
using brv::SendLeaderPacket;
using link::LinkTempo;
using osc::Ma3Bpm;
using osc::SendOsc;
using web::DeckTimecode;
using web::DeckTitles;
using web::FaderLevels;
using web::FeedText;
using web::LiveTimecode;
using web::LiveTrackTexts;
} // namespace nc

template <typename T, typename Variant> struct HasAlternative;
template <typename T, typename... Ts>
struct HasAlternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)>
{
};

// Adds the T a command of the service's type `Command` carries (to `service` only, when given).
template <typename T, typename Command>
void take_alternative(const NetCommand& command, std::vector<T>& out, std::string_view service = {})
{
    if constexpr (HasAlternative<T, Command>::value) {
        const auto* to = std::get_if<net_command::ToService>(&command);
        if (!service.empty() && to && to->service != service)
            return;
        if (const T* t = service_command_alternative<Command, T>(command))
            out.push_back(*t);
    }
}

// The commands of type T the outputs posted, in order. The fed servers' commands are read as the
// sharing client takes them (it takes every kind; the web server takes some of the same).
template <typename T> std::vector<T> only(const std::vector<NetCommand>& all)
{
    std::vector<T> out;
    for (const auto& command : all) {
        take_alternative<T, artnet::ArtnetOutputCommand>(command, out);
        take_alternative<T, brv::FeedGroupCommand>(command, out);
        take_alternative<T, link::LinkCommand>(command, out);
        take_alternative<T, osc::OscOutputCommand>(command, out);
        take_alternative<T, osc::Ma3Command>(command, out);
        take_alternative<T, web::FeedCommand>(command, out, sharing::kService);
    }
    return out;
}

// Holds a mutex exclusively on another thread for as long as it lives, as a writer or the MIDI
// thread would (trying a lock the trying thread already owns is undefined).
template <typename Mutex> class HeldElsewhere
{
  public:
    explicit HeldElsewhere(Mutex& mutex)
        : thread_([this, &mutex] {
              std::unique_lock lock(mutex);
              locked_.set_value();
              release_.get_future().wait();
          })
    {
        locked_.get_future().wait();
    }
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;
    ~HeldElsewhere()
    {
        release_.set_value();
        thread_.join();
    }

  private:
    std::promise<void> locked_;
    std::promise<void> release_;
    std::thread thread_;
};

struct ProcessingFixture
{
    ProcessingFixture()
    {
        context.controller = app;
        midi_handle->sink = midi;
        // The program's outputs of the feed, in the program's order.
        context.listeners = {
            std::make_shared<controller::UiFeedEvents>(app),
            std::make_shared<brv::FeedGroupEvents>(brv::make_feed_group_poster(net), project_name),
            std::make_shared<link::LinkFeedEvents>(link::make_poster(net)),
            std::make_shared<osc::OscFeedEvents>(net),
            std::make_shared<osc::Ma3FeedEvents>(net),
            std::make_shared<artnet::ArtnetFeedEvents>(net),
            std::make_shared<audio::BeatCellsWriter>(metronome_phase, audio_cells),
            std::make_shared<midi::MidiFeedEvents>(midi_handle),
            std::make_shared<web::WebFeedEvents>(web::make_feed_poster(net, web::kService), web_running,
                                                 web::FeedParts::viewer),
            std::make_shared<tcnet::TcnetFeedEvents>(tcnet, tcnet_running),
            std::make_shared<web::WebFeedEvents>(web::make_feed_poster(net, sharing::kService),
                                                 sklane_running, web::FeedParts::with_sharing),
            std::make_shared<scripting::ScriptFeedEvents>(scripts)};
        context.clock = clock;
        edit_routing([](DeckRouting& r) {
            r.mixer_source = kMixer;
            r.decks[0] = DeckRoute{kSource, 1};
            r.decks[1] = DeckRoute{kSource, 2};
        });
        processor = std::make_unique<BrvProcessor>(context);
    }

    LiveDeckState& state() { return *context.state; }

    // Changes the routing as its owner, the processing thread, would: one publish of the whole record.
    template <class Edit> void edit_routing(const Edit& edit)
    {
        DeckRouting routing = state().routing();
        edit(routing);
        state().publish_routing(routing);
    }

    // Handles the event and, as the thread does, refreshes unless it was dropped.
    bool feed(BrvEvent event)
    {
        const bool refresh = processor->handle(std::move(event));
        if (refresh)
            processor->refresh_live_outputs();
        return refresh;
    }
    bool time(double position, std::uint8_t beat = 1, double bpm = 120.0, double position2 = 0.0,
              std::uint8_t deck = 1, std::uint32_t source = kSource)
    {
        return feed(brv_event::Time{source, time_packet(deck, position, beat, bpm, position2)});
    }

    void clear()
    {
        (void)net->take();
        (void)app->take();
        (void)scripts->take();
        (void)midi->take();
        (void)tcnet->take();
    }

    std::shared_ptr<qm::testing::RecordingNetSender> net =
        std::make_shared<qm::testing::RecordingNetSender>();
    std::shared_ptr<qm::testing::RecordingAppSender> app =
        std::make_shared<qm::testing::RecordingAppSender>();
    std::shared_ptr<RecordingScriptEvents> scripts = std::make_shared<RecordingScriptEvents>();
    std::shared_ptr<RecordingMidiOut> midi = std::make_shared<RecordingMidiOut>();
    std::shared_ptr<midi::MidiOutHandle> midi_handle = std::make_shared<midi::MidiOutHandle>();
    std::shared_ptr<RecordingTcnetFeed> tcnet = std::make_shared<RecordingTcnetFeed>();
    std::shared_ptr<std::atomic<bool>> tcnet_running = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> web_running = std::make_shared<std::atomic<bool>>(false);
    // The sharing client runs (its feed is what only<> reads); the web server does not.
    std::shared_ptr<std::atomic<bool>> sklane_running = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<ManualMonotonicClock> clock = std::make_shared<ManualMonotonicClock>();
    // The audio output's beat cells, the project's name the leader packets carry.
    std::shared_ptr<audio::BeatTrigger> metronome_phase = std::make_shared<audio::BeatTrigger>(0);
    std::shared_ptr<audio::BeatCells> audio_cells = std::make_shared<audio::BeatCells>();
    std::shared_ptr<SharedProjectName> project_name = std::make_shared<SharedProjectName>();
    BrvThreadContext context;
    std::unique_ptr<BrvProcessor> processor;
};

} // namespace qm::feed::testing
