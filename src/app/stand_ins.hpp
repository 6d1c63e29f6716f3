// Stand-ins for the subsystems that are not built yet. Each does nothing (or only logs at DEBUG) and is
// replaced, and removed from this file, when its subsystem lands:
//   audio output and "ltc-log" timer, MIDI thread, web certificate, sharing room code, chat ciphers,
//   Lua engine, MCP server. The project files' and track log's stand-ins live in
//   project, the updater's in update_hook.
#pragma once

#include "app/services.hpp"

namespace qm::app {

class AudioEngineStandIn final : public AudioEngine
{
  public:
    void start(const AudioStartConfig& config, MetronomeSamples samples) override;
    void reload_output() override;
    void start_timer(int frame_rate) override;
    void reconfigure(const AudioOutputConfig& config) override;
    void set_mix(const AudioMix& mix) override;
    void stop() override;
};

class MidiDevicesStandIn final : public MidiDevices
{
  public:
    void start(std::shared_ptr<MidiMapping> mapping) override;
    void set_output_device(const std::string& name) override;
    void set_input_device(const std::string& name) override;
    void close_devices() override;
    void set_clock_enabled(bool enabled) override;
    void set_timecode_enabled(bool enabled) override;
    void stop() override;
};

class EnginesStandIn final : public Engines
{
  public:
    Result<void> ensure_web_certificate() override;
    std::string load_or_create_room_code() override;
    void build_chat_ciphers(const std::optional<std::string>& key) override;
    void create_lua_engine(const std::vector<std::uint32_t>& cue_ids) override;
    void set_mcp_mode(std::uint8_t mode) override;
    void stop() override;
};

// The services of this build: the stand-ins above, the updater's, and the network services with
// the OSC and Art-Net inputs and outputs.
Services make_program_services();

} // namespace qm::app
