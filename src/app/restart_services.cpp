// The service restart: the order in which listeners are stopped and started and outputs reconfigured.
#include "app/restart_services.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "logging/log.hpp"

namespace qm::app {

namespace {

namespace nc = net_command;

class Poster
{
  public:
    explicit Poster(const std::shared_ptr<NetCommandSender>& network) : network_(network) {}

    // A refused command means the network thread has ended: nothing to do but go on.
    void operator()(NetCommand command) const
    {
        if (network_) {
            (void)network_->post(std::move(command));
        }
    }

  private:
    const std::shared_ptr<NetCommandSender>& network_;
};

bool running(const std::shared_ptr<std::atomic<bool>>& flag)
{
    return flag && flag->load(std::memory_order_relaxed);
}

} // namespace

std::uint8_t listener_multicast_mode(const Settings& settings)
{
    if (settings.multicast_mode) {
        return std::min<std::uint8_t>(*settings.multicast_mode, 2);
    }
    return settings.multicast ? 1 : 2;
}

std::int32_t metronome_offset_samples(float offset_ms, std::uint32_t sample_rate)
{
    const double samples =
        std::round(static_cast<double>(offset_ms) / 1000.0 * static_cast<double>(sample_rate));
    if (std::isnan(samples)) {
        return 0;
    }
    if (samples >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (samples <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(samples);
}

AudioMix audio_mix_from(const Settings& settings)
{
    const auto& audio = settings.audio_settings;
    AudioMix mix;
    mix.ltc_enabled = settings.ltc_enabled;
    mix.ltc_gain = std::clamp(audio.timecode_gain, 0.0F, 1.0F);
    mix.metronome_enabled = settings.metronome_enabled;
    mix.metronome_gain = std::clamp(audio.metronome_gain, 0.0F, 1.0F);
    mix.metronome_offset_samples = metronome_offset_samples(audio.metronome_offset_ms, audio.sample_rate);
    mix.ltc_channel_mask = audio.ltc_channel_mask;
    mix.ltc_b_channel_mask = audio.ltc_b_channel_mask;
    mix.metro_channel_mask = audio.metro_channel_mask;
    return mix;
}

void restart_services(const RestartTargets& targets, const Settings& s)
{
    const auto log = log::logger();
    const Poster post(targets.network);
    const auto& flags = targets.running;
    const double frame_rate = frame_rate_fps(s.fps);

    // Feed listener: always restarted.
    if (running(flags.brv_listener_running)) {
        post(nc::StopBrvListener{});
    }
    post(nc::StartBrvListener{static_cast<MulticastMode>(listener_multicast_mode(s)), s.port, s.ip});

    // OSC listener and output target.
    if (running(flags.osc_listener_running)) {
        post(nc::StopOscListener{});
    }
    if (s.osc_enabled) {
        post(nc::StartOscListener{s.osc_receiver_port, s.osc_receiver_ip});
        log->info("Started OSC listener on {}:{}", s.osc_receiver_ip, s.osc_receiver_port);
    }
    post(nc::SetOscTarget{s.osc_sender_port, s.osc_sender_ip});

    // Art-Net and sACN control input.
    if (running(flags.artnet_listener_running)) {
        post(nc::StopArtnetListener{});
    }
    if (s.artnet_control_enabled) {
        post(nc::StartArtnetListener{s.artnet_control_subnet, s.artnet_control_universe,
                                     s.artnet_control_channel, s.artnet_listen_address});
        log->info("Started Artnet control listener (subnet {}, universe {}, channel {})",
                  s.artnet_control_subnet, s.artnet_control_universe, s.artnet_control_channel);
    }
    if (running(flags.sacn_listener_running)) {
        post(nc::StopSacnListener{});
    }
    if (s.sacn_control_enabled) {
        post(nc::StartSacnListener{s.sacn_universe, s.sacn_channel, s.sacn_listen_address});
        log->info("Started sACN control listener (universe {}, channel {})", s.sacn_universe, s.sacn_channel);
    }

    // Link and Art-Net timecode output.
    if (s.ableton_link_enabled) {
        post(nc::StartLink{});
    } else {
        post(nc::StopLink{});
    }
    post(nc::SetArtnetBindAddress{s.artnet_bind_address});
    post(nc::SetArtnetEnabled{s.artnet_enabled});

    // Audio: the new output replaces the old one, then the mix follows.
    const auto& audio = s.audio_settings;
    targets.audio.reconfigure(
        AudioOutputConfig{audio.sample_rate, frame_rate, audio.buffer_size, audio.device_name});
    targets.audio.reload_output();
    log->info("Audio manager reloaded successfully");
    targets.audio.set_mix(audio_mix_from(s));

    // MIDI devices.
    if (s.midi_enabled) {
        if (const auto& output = s.midi_settings.midi_output_device) {
            log->info("Setting MIDI output device to {}", *output);
            targets.midi.set_output_device(*output);
        }
        if (const auto& input = s.midi_settings.midi_input_devices) {
            log->info("Setting MIDI input device to {}", *input);
            targets.midi.set_input_device(*input);
        }
    } else {
        targets.midi.close_devices();
    }

    // NDI, once it exists.
    if (targets.ndi) {
        targets.ndi->set_enabled(s.ndi_enabled);
        targets.ndi->set_frame_rate(s.ndi_frame_rate.value_or(30.0));
        targets.ndi->set_full_ui(s.ndi_full_ui);
        targets.ndi->set_window_seconds(s.ndi_window_seconds);
    }

    // Web server and the viewer and sharing modes.
    if (running(flags.web_server_running)) {
        post(nc::StopWebServer{});
    }
    if (s.webserver_enabled) {
        post(nc::StartWebServer{s.webserver_port});
        log->info("Started web server on port {}", s.webserver_port);
    }
    post(nc::SetWebViewerMode{s.webviewer_mode});
    post(nc::SetSkerrowlaneMode{s.sklane_mode});
    post(nc::SetSkerrowlaneRole{s.sklane_role});
    targets.live.webviewer_mode.store(s.webviewer_mode, std::memory_order_relaxed);
    targets.live.sklane_mode.store(s.sklane_mode, std::memory_order_relaxed);

    // TCNet master.
    if (running(flags.tcnet_running)) {
        post(nc::StopTcnet{});
    }
    if (s.tcnet_enabled) {
        post(nc::StartTcnet{s.tcnet_bind_address});
        log->info("Started TCNet on {}", s.tcnet_bind_address);
    }

    // grandMA3 output.
    post(nc::SetMa3Enabled{s.ma3_enabled});
    if (s.ma3_enabled) {
        post(nc::SetMa3Target{s.ma3_sender_port, s.ma3_sender_address});
        post(nc::SetMa3Command{s.ma3_cmd_string});
        post(nc::SetMa3Address{s.ma3_base_address});
        log->info("MA3 integration enabled. Target: {}:{}, Command String: {}", s.ma3_sender_address,
                  s.ma3_sender_port, s.ma3_cmd_string);
    }

    // MIDI clock and MIDI Time Code.
    targets.midi.set_clock_enabled(s.midi_clock_enabled);
    targets.midi.set_timecode_enabled(s.midi_timecode_enabled);

    // Sharing client.
    if (running(flags.skerrowlane_running)) {
        post(nc::StopSkerrowlane{});
    }
    if (s.sklane_enabled) {
        log->info("Starting Skerrowlane");
        post(nc::StartSkerrowlane{false});
    }

    // Track log, matching and the live configuration.
    if (!s.track_logging_enabled) {
        targets.track_log.discard_pending();
    }
    targets.track_log.set_enabled(s.track_logging_enabled);
    targets.matching.set_fuzzy_matching(s.fuzzy_matching, s.fuzzy_threshold);
    targets.live.global_offset.store(static_cast<double>(s.global_timecode_offset),
                                     std::memory_order_relaxed);
    targets.live.frame_rate.store(frame_rate, std::memory_order_relaxed);
    targets.live.fader_control_mode.store(s.fader_control_mode, std::memory_order_relaxed);
    targets.live.deck_count.store(s.deck_count == 6 ? 6 : 4, std::memory_order_relaxed);
}

} // namespace qm::app
