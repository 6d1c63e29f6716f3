// The built-in services' restart steps, each reading its own slice of the settings.
#include "app/builtin_services.hpp"

#include "app/restart_services.hpp"
#include "logging/log.hpp"
#include "net/artnet/artnet_services.hpp"
#include "net/brv/feed_listener_service.hpp"
#include "net/osc/osc_services.hpp"
#include "net/sacn/sacn_services.hpp"
#include "net/tcnet/tcnet_service.hpp"
#include "sharing/sharing_service.hpp"
#include "web/web_service.hpp"

namespace qm::app {

namespace {

namespace nc = net_command;
using services::RestartContext;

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
        if (c.is_running(brv::kFeedListenerService)) {
            c.post(nc::StopBrvListener{});
        }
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
        c.post(nc::SetOscTarget{s.osc_sender_port, s.osc_sender_ip});
    }
};

class ArtnetControlService final : public services::Service
{
  public:
    std::string_view name() const override { return "Art-Net control input"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        if (c.is_running(artnet::kControlListenerService)) {
            c.post(nc::StopArtnetListener{});
        }
        if (s.artnet_control_enabled) {
            c.post(nc::StartArtnetListener{s.artnet_control_subnet, s.artnet_control_universe,
                                           s.artnet_control_channel, s.artnet_listen_address});
        }
    }
};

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
        c.post(nc::SetArtnetBindAddress{s.artnet_bind_address});
        c.post(nc::SetArtnetEnabled{s.artnet_enabled});
    }
};

// The new output replaces the old one, then the mix follows.
class AudioService final : public services::Service
{
  public:
    explicit AudioService(std::shared_ptr<AudioEngine> audio) : audio_(std::move(audio)) {}
    std::string_view name() const override { return "audio"; }
    void restart(const Settings& s, const RestartContext&) override
    {
        const auto& audio = s.audio_settings;
        audio_->reconfigure(
            AudioOutputConfig{audio.sample_rate, frame_rate_fps(s.fps), audio.buffer_size, audio.device_name});
        audio_->reload_output();
        restart_log()->info("Audio manager reloaded successfully");
        audio_->set_mix(audio_mix_from(s));
    }

  private:
    std::shared_ptr<AudioEngine> audio_;
};

class MidiDevicesService final : public services::Service
{
  public:
    explicit MidiDevicesService(std::shared_ptr<MidiDevices> midi) : midi_(std::move(midi)) {}
    std::string_view name() const override { return "MIDI devices"; }
    void restart(const Settings& s, const RestartContext&) override
    {
        if (!s.midi_enabled) {
            midi_->close_devices();
            return;
        }
        if (const auto& output = s.midi_settings.midi_output_device) {
            restart_log()->info("Setting MIDI output device to {}", *output);
            midi_->set_output_device(*output);
        }
        if (const auto& input = s.midi_settings.midi_input_devices) {
            restart_log()->info("Setting MIDI input device to {}", *input);
            midi_->set_input_device(*input);
        }
    }

  private:
    std::shared_ptr<MidiDevices> midi_;
};

// Only once the output exists.
class NdiService final : public services::Service
{
  public:
    explicit NdiService(ndi::NdiOutput* ndi) : ndi_(ndi) {}
    std::string_view name() const override { return "NDI"; }
    void restart(const Settings& s, const RestartContext&) override
    {
        if (ndi_ == nullptr) {
            return;
        }
        ndi_->set_enabled(s.ndi_enabled);
        ndi_->set_frame_rate(s.ndi_frame_rate.value_or(30.0));
        ndi_->set_full_ui(s.ndi_full_ui);
        ndi_->set_window_seconds(s.ndi_window_seconds);
    }

  private:
    ndi::NdiOutput* ndi_;
};

// The web server, and the viewer and sharing modes the feed follows.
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
        c.post(nc::SetWebViewerMode{s.webviewer_mode});
        c.post(nc::SetSkerrowlaneMode{s.sklane_mode});
        c.post(nc::SetSkerrowlaneRole{s.sklane_role});
        c.live().webviewer_mode.store(s.webviewer_mode, std::memory_order_relaxed);
        c.live().sklane_mode.store(s.sklane_mode, std::memory_order_relaxed);
    }
};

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

class Ma3Service final : public services::Service
{
  public:
    std::string_view name() const override { return "grandMA3"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        c.post(nc::SetMa3Enabled{s.ma3_enabled});
        if (!s.ma3_enabled) {
            return;
        }
        c.post(nc::SetMa3Target{s.ma3_sender_port, s.ma3_sender_address});
        c.post(nc::SetMa3Command{s.ma3_cmd_string});
        c.post(nc::SetMa3Address{s.ma3_base_address});
        restart_log()->info("MA3 integration enabled. Target: {}:{}, Command String: {}", s.ma3_sender_address,
                            s.ma3_sender_port, s.ma3_cmd_string);
    }
};

class MidiClockService final : public services::Service
{
  public:
    explicit MidiClockService(std::shared_ptr<MidiDevices> midi) : midi_(std::move(midi)) {}
    std::string_view name() const override { return "MIDI clock and timecode"; }
    void restart(const Settings& s, const RestartContext&) override
    {
        midi_->set_clock_enabled(s.midi_clock_enabled);
        midi_->set_timecode_enabled(s.midi_timecode_enabled);
    }

  private:
    std::shared_ptr<MidiDevices> midi_;
};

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

// The track log and the setlist's matching.
class ProjectService final : public services::Service
{
  public:
    ProjectService(std::shared_ptr<project::TrackLog> track_log, std::shared_ptr<project::ProjectFiles> project)
        : track_log_(std::move(track_log)), project_(std::move(project))
    {
    }
    std::string_view name() const override { return "project"; }
    void restart(const Settings& s, const RestartContext&) override
    {
        if (!s.track_logging_enabled) {
            track_log_->discard_pending();
        }
        track_log_->set_enabled(s.track_logging_enabled);
        project_->set_fuzzy_matching(s.fuzzy_matching, s.fuzzy_threshold);
    }

  private:
    std::shared_ptr<project::TrackLog> track_log_;
    std::shared_ptr<project::ProjectFiles> project_;
};

// What the processing thread reads of the settings.
class LiveConfigurationService final : public services::Service
{
  public:
    std::string_view name() const override { return "live configuration"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        auto& live = c.live();
        live.global_offset.store(static_cast<double>(s.global_timecode_offset), std::memory_order_relaxed);
        live.frame_rate.store(frame_rate_fps(s.fps), std::memory_order_relaxed);
        live.fader_control_mode.store(s.fader_control_mode, std::memory_order_relaxed);
        live.deck_count.store(s.deck_count == 6 ? 6 : 4, std::memory_order_relaxed);
    }
};

} // namespace

services::ServiceList builtin_services(const BuiltinEngines& e)
{
    services::ServiceList list;
    list.add(std::make_shared<FeedListenerService>());
    list.add(std::make_shared<OscService>());
    list.add(std::make_shared<ArtnetControlService>());
    list.add(std::make_shared<SacnControlService>());
    list.add(std::make_shared<LinkService>());
    list.add(std::make_shared<ArtnetOutputService>());
    list.add(std::make_shared<AudioService>(e.audio));
    list.add(std::make_shared<MidiDevicesService>(e.midi));
    list.add(std::make_shared<NdiService>(e.ndi));
    list.add(std::make_shared<WebViewerService>());
    list.add(std::make_shared<TcnetService>());
    list.add(std::make_shared<Ma3Service>());
    list.add(std::make_shared<MidiClockService>(e.midi));
    list.add(std::make_shared<SharingService>());
    list.add(std::make_shared<ProjectService>(e.track_log, e.project));
    list.add(std::make_shared<LiveConfigurationService>());
    return list;
}

} // namespace qm::app
