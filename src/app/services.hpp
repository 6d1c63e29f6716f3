// What start-up, restart and shutdown ask of the subsystems they drive, one small interface each.
// The implementations live in their own modules; until a module exists, its stand-in in stand_ins.hpp
// takes its place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/metronome.hpp"
#include "app/midi_mapping_file.hpp"
#include "net/manager/net_service.hpp"
#include "project/cue_list.hpp"
#include "project/project_files.hpp"
#include "project/track_log.hpp"
#include "scripting/script_events.hpp"
#include "services/service.hpp"
#include "update_hook/updater.hpp"
#include "util/result.hpp"

namespace qm::app {

// The output settings the audio manager holds at start (before the configured device is known).
struct AudioStartConfig
{
    double frame_rate = 30.0;
    std::uint64_t buffer_size = 512;
    std::uint32_t sample_rate = 44100;
    bool output_enabled = true;
};

// The output settings a restart stores before the output is reopened.
struct AudioOutputConfig
{
    std::uint32_t sample_rate = 44100;
    double frame_rate = 30.0;
    std::uint64_t buffer_size = 512;
    std::optional<std::string> device_name;
    bool operator==(const AudioOutputConfig&) const = default;
};

// The mix the audio worker reads.
struct AudioMix
{
    bool ltc_enabled = false;
    float ltc_gain = 1.0F;
    bool metronome_enabled = false;
    float metronome_gain = 1.0F;
    std::int32_t metronome_offset_samples = 0;
    std::uint32_t ltc_channel_mask = 0;
    std::uint32_t ltc_b_channel_mask = 0;
    std::uint32_t metro_channel_mask = 0;
    bool operator==(const AudioMix&) const = default;
};

// The audio manager: LTC and metronome output and the "ltc-log" timer thread. Thread-safe: yes.
class AudioEngine
{
  public:
    virtual ~AudioEngine() = default;
    virtual void start(const AudioStartConfig& config, MetronomeSamples samples) = 0;
    // Opens the output for the stored settings; reports its own failures.
    virtual void reload_output() = 0;
    // Starts the timer thread with the frame rate as a whole number (at least 1).
    virtual void start_timer(int frame_rate) = 0;
    // Raises the restart flag, stores the settings and drops the current output stream.
    virtual void reconfigure(const AudioOutputConfig& config) = 0;
    virtual void set_mix(const AudioMix& mix) = 0;
    virtual void stop() = 0;
};

// The MIDI thread and its device and output switches. Posts never wait long (bounded queues).
// Thread-safe: yes.
class MidiDevices
{
  public:
    virtual ~MidiDevices() = default;
    virtual void start(std::shared_ptr<MidiMapping> mapping) = 0;
    virtual void set_output_device(const std::string& name) = 0;
    virtual void set_input_device(const std::string& name) = 0;
    virtual void close_devices() = 0;
    virtual void set_clock_enabled(bool enabled) = 0;
    virtual void set_timecode_enabled(bool enabled) = 0;
    virtual void stop() = 0;
};

// The remaining engines start-up creates, each a single call here.
class Engines
{
  public:
    virtual ~Engines() = default;
    // The web server's certificate and key; failures are the callee's to log.
    virtual Result<void> ensure_web_certificate() = 0;
    // The sharing-service room code, loaded or created without regeneration.
    virtual std::string load_or_create_room_code() = 0;
    // The chat ciphers from the encryption key (none when unset).
    virtual void build_chat_ciphers(const std::optional<std::string>& key) = 0;
    // The waveform managers: main window, Monitor window, then one per deck window.
    virtual void create_waveform_managers(int count) = 0;
    // The Lua engine with its two threads, then the stored cue scripts of these cues.
    virtual void create_lua_engine(const std::vector<std::uint32_t>& cue_ids) = 0;
    // 0 off, 1 Simple, 2 Advanced.
    virtual void set_mcp_mode(std::uint8_t mode) = 0;
    virtual void stop() = 0;
};

// Every subsystem start-up drives, real or stand-in.
struct Services
{
    std::shared_ptr<AudioEngine> audio;
    std::shared_ptr<MidiDevices> midi;
    std::shared_ptr<qm::project::ProjectFiles> project;
    std::shared_ptr<qm::project::TrackLog> track_log;
    // The one cue list: the controller edits it, the processing thread fires it, the project files
    // load and save it. Null: start-up makes an empty one.
    std::shared_ptr<qm::project::SharedCueList> cue_list;
    std::shared_ptr<Engines> engines;
    // Builds the services the network thread runs (listeners, outputs, servers); empty: the network
    // manager's defaults.
    std::function<net::NetServiceList(const net::NetWorld&)> make_net_services;
    std::shared_ptr<update::Updater> updater;
    // Where the processing thread posts beats, fired cues and metadata for the scripts; null: nowhere.
    std::shared_ptr<scripting::ScriptEventSink> scripts;
    // Services registered besides the built-in ones; they come after them in the restart order.
    services::ServiceList extra;
};

} // namespace qm::app
