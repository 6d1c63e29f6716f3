// The built-in services in restart order; the network services' restart steps are still defined here,
// each reading its own slice of the settings.
#include "app/builtin_services.hpp"

#include "app/restart_services.hpp"
#include "audio/audio_service.hpp"
#include "feed/processing/live_configuration_service.hpp"
#include "logging/log.hpp"
#include "midi/midi_service.hpp"
#include "ndi/ndi_service.hpp"
#include "net/artnet/artnet_services.hpp"
#include "net/brv/feed_listener_service.hpp"
#include "net/osc/osc_services.hpp"
#include "net/sacn/sacn_services.hpp"
#include "net/tcnet/tcnet_service.hpp"
#include "project/project_service.hpp"
#include "sharing/sharing_service.hpp"
#include "web/web_service.hpp"

namespace qm::app {

namespace {

namespace nc = net_command;
using services::RestartContext;

// Turns the settings into commands for the network. Each service class here is stateless: its
// restart reads a few settings and posts stop, start or set commands through the RestartContext.
// Those with a listener or server to replace first ask is_running, post a stop if one runs, and
// then a start if the settings enable it, so a changed port or address takes effect and a disabled
// one stays down. builtin_services puts them in one list with the audio, MIDI, NDI, project and
// live configuration services, which work on the engines in BuiltinEngines.
std::shared_ptr<spdlog::logger> restart_log()
{
    return log::logger();
}

// The feed listener: always restarted.
class FeedListenerService final : public services::Service
{
  public:
    std::string_view name() const override { return "feed listener"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        // The stop must be posted ahead of the start: the other way round, it would take down the
        // listener just asked for. With none running, the start is the only command.
        if (c.is_running(brv::kFeedListenerService)) {
            c.post(nc::StopBrvListener{});
        }
        // The cast checks no range, so listener_multicast_mode has to give a number that
        // MulticastMode knows.
        c.post(nc::StartBrvListener{static_cast<MulticastMode>(listener_multicast_mode(s)), s.port, s.ip});
    }
};

// The OSC control input and the OSC output's target.
class OscService final : public services::Service
{
  public:
    std::string_view name() const override { return "OSC"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        if (c.is_running(osc::kListenerService)) {
            c.post(nc::StopOscListener{});
        }
        if (s.osc_enabled) {
            c.post(nc::StartOscListener{s.osc_receiver_port, s.osc_receiver_ip});
        }
        // Outside the osc_enabled test, as that setting governs the input alone. With a listener
        // running and osc_enabled false, the restart posts StopOscListener and then still
        // SetOscTarget.
        c.post(nc::SetOscTarget{s.osc_sender_port, s.osc_sender_ip});
    }
};

// The Art-Net control input. It reads artnet_control_enabled, while ArtnetOutputService reads
// artnet_enabled, so input and output are switched independently of each other.
class ArtnetControlService final : public services::Service
{
  public:
    std::string_view name() const override { return "Art-Net control input"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        // Running and enabled posts a stop and a start, running and disabled the stop alone, idle
        // and enabled the start alone, idle and disabled nothing.
        if (c.is_running(artnet::kControlListenerService)) {
            c.post(nc::StopArtnetListener{});
        }
        if (s.artnet_control_enabled) {
            c.post(nc::StartArtnetListener{s.artnet_control_subnet, s.artnet_control_universe,
                                           s.artnet_control_channel, s.artnet_listen_address});
        }
    }
};

// The sACN control input, restarted by the same steps as the Art-Net one; its start carries a
// universe and a channel but no subnet.
class SacnControlService final : public services::Service
{
  public:
    std::string_view name() const override { return "sACN control input"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        if (c.is_running(sacn::kControlListenerService)) {
            c.post(nc::StopSacnListener{});
        }
        if (s.sacn_control_enabled) {
            c.post(nc::StartSacnListener{s.sacn_universe, s.sacn_channel, s.sacn_listen_address});
        }
    }
};

class LinkService final : public services::Service
{
  public:
    std::string_view name() const override { return "Link"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        // No is_running test here: each restart posts one of the two commands. The receiver can
        // therefore get StartLink while Link already runs, and StopLink while it does not.
        if (s.ableton_link_enabled) {
            c.post(nc::StartLink{});
        } else {
            c.post(nc::StopLink{});
        }
    }
};

// The Art-Net timecode output.
class ArtnetOutputService final : public services::Service
{
  public:
    std::string_view name() const override { return "Art-Net output"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        // The address is posted before the switch, so that an output being enabled has already
        // been sent the address it is to bind. It is posted for a disabled output too.
        c.post(nc::SetArtnetBindAddress{s.artnet_bind_address});
        c.post(nc::SetArtnetEnabled{s.artnet_enabled});
    }
};

// The web server, and the viewer and sharing modes the network follows.
class WebViewerService final : public services::Service
{
  public:
    std::string_view name() const override { return "web viewer"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        if (c.is_running(web::kService)) {
            c.post(nc::StopWebServer{});
        }
        if (s.webserver_enabled) {
            c.post(nc::StartWebServer{s.webserver_port});
            restart_log()->info("Started web server on port {}", s.webserver_port);
        }
        // These three are posted even with the web server disabled, since they set modes and do
        // not start anything. The Skerrowlane mode and role go out here and not in SharingService,
        // so restarting that service alone does not post a changed mode or role.
        c.post(nc::SetWebViewerMode{s.webviewer_mode});
        c.post(nc::SetSkerrowlaneMode{s.sklane_mode});
        c.post(nc::SetSkerrowlaneRole{s.sklane_role});
    }
};

// The TCNet node, replaced as a whole: a new tcnet_bind_address reaches it through the stop and
// the start that follows.
class TcnetService final : public services::Service
{
  public:
    std::string_view name() const override { return "TCNet"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        if (c.is_running(tcnet::kService)) {
            c.post(nc::StopTcnet{});
        }
        if (s.tcnet_enabled) {
            c.post(nc::StartTcnet{s.tcnet_bind_address});
            restart_log()->info("Started TCNet on {}", s.tcnet_bind_address);
        }
    }
};

// The grandMA3 output. It has nothing to stop or start; a restart just sends its values anew.
class Ma3Service final : public services::Service
{
  public:
    std::string_view name() const override { return "grandMA3"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        c.post(nc::SetMa3Enabled{s.ma3_enabled});
        // When disabled, the switch is the only thing posted: target, command and address are not
        // sent, so edits to them go out with the first restart that finds ma3_enabled set.
        if (!s.ma3_enabled) {
            return;
        }
        c.post(nc::SetMa3Target{s.ma3_sender_port, s.ma3_sender_address});
        c.post(nc::SetMa3Command{s.ma3_cmd_string});
        c.post(nc::SetMa3Address{s.ma3_base_address});
        restart_log()->info("MA3 integration enabled. Target: {}:{}, Command String: {}",
                            s.ma3_sender_address, s.ma3_sender_port, s.ma3_cmd_string);
    }
};

// Skerrowlane's start and stop. Its mode and role are posted by WebViewerService.
class SharingService final : public services::Service
{
  public:
    std::string_view name() const override { return "sharing"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        if (c.is_running(sharing::kService)) {
            c.post(nc::StopSkerrowlane{});
        }
        if (s.sklane_enabled) {
            restart_log()->info("Starting Skerrowlane");
            c.post(nc::StartSkerrowlane{false});
        }
    }
};

} // namespace

// Builds a fresh list of new service objects at each call. The order of the add calls is the
// restart order, so moving a line changes behaviour and not just layout.
services::ServiceList builtin_services(const BuiltinEngines& e)
{
    services::ServiceList list;
    list.add(std::make_shared<FeedListenerService>());
    list.add(std::make_shared<OscService>());
    list.add(std::make_shared<ArtnetControlService>());
    list.add(std::make_shared<SacnControlService>());
    list.add(std::make_shared<LinkService>());
    list.add(std::make_shared<ArtnetOutputService>());
    // Services like this one are handed their engines, unlike the classes above, which reach the
    // network through posted commands alone and so need nothing from BuiltinEngines.
    list.add(std::make_shared<audio::AudioService>(e.audio, e.audio_feed));
    list.add(std::make_shared<midi::MidiDevicesService>(e.midi, e.midi_mapping, e.midi_mapping_path));
    list.add(std::make_shared<ndi::NdiService>(e.ndi));
    list.add(std::make_shared<WebViewerService>());
    list.add(std::make_shared<TcnetService>());
    list.add(std::make_shared<Ma3Service>());
    list.add(std::make_shared<midi::MidiClockService>(e.midi));
    // Stays behind WebViewerService, so that when the whole list is restarted the Skerrowlane mode
    // and role are posted before StartSkerrowlane.
    list.add(std::make_shared<SharingService>());
    list.add(std::make_shared<project::ProjectService>(e.track_log, e.project));
    list.add(std::make_shared<feed::LiveConfigurationService>());
    return list;
}

} // namespace qm::app
