// The stand-ins' (empty) behaviour.
#include "app/stand_ins.hpp"

#include "logging/log.hpp"
#include "net/show_control/builtin_net_services.hpp"
#include "project/project_files_stand_in.hpp"
#include "project/track_log_stand_in.hpp"
#include "scripting/script_events_stand_in.hpp"

namespace qm::app {

namespace {

std::shared_ptr<spdlog::logger> stand_in_log()
{
    return log::logger("stand_in");
}

} // namespace

void AudioEngineStandIn::start(const AudioStartConfig&, MetronomeSamples samples)
{
    // The samples are only counted; nothing is kept once the call returns.
    stand_in_log()->debug("Audio output is not part of this build ({} + {} metronome samples)",
                          samples.a.size(), samples.b.size());
}
void AudioEngineStandIn::reload_output() {}
void AudioEngineStandIn::start_timer(int) {}
void AudioEngineStandIn::reconfigure(const AudioOutputConfig&) {}
void AudioEngineStandIn::set_mix(const AudioMix&) {}
// ProgramParts::release calls this for a set audio service, started or not; with no thread to join
// it returns at once.
void AudioEngineStandIn::stop() {}

void MidiDevicesStandIn::start(std::shared_ptr<MidiMapping> mapping)
{
    // `mapping` must not be null: its entries are counted before the logger is called, even when
    // DEBUG lines are dropped.
    stand_in_log()->debug("MIDI is not part of this build ({} mapped controls)", mapping->entries().size());
}
void MidiDevicesStandIn::set_output_device(const std::string&) {}
void MidiDevicesStandIn::set_input_device(const std::string&) {}
void MidiDevicesStandIn::close_devices() {}
void MidiDevicesStandIn::set_clock_enabled(bool) {}
void MidiDevicesStandIn::set_timecode_enabled(bool) {}
void MidiDevicesStandIn::stop() {}

Result<void> EnginesStandIn::ensure_web_certificate()
{
    // An empty result is success, so a caller goes on as if the step had worked, though nothing
    // was created.
    return {};
}
std::string EnginesStandIn::load_or_create_room_code()
{
    return {};
}
void EnginesStandIn::build_chat_ciphers(const std::optional<std::string>&) {}
void EnginesStandIn::create_waveform_managers(int) {}
void EnginesStandIn::create_lua_engine(const std::vector<std::uint32_t>&) {}
void EnginesStandIn::set_mcp_mode(std::uint8_t) {}
void EnginesStandIn::stop() {}

Services make_program_services()
{
    Services services;
    services.audio = std::make_shared<AudioEngineStandIn>();
    services.midi = std::make_shared<MidiDevicesStandIn>();
    // Made before the project files, which take this same pointer; start_stores_and_engines also
    // picks it up, so both sides work on one list.
    services.cue_list = std::make_shared<project::SharedCueList>();
    services.project = std::make_shared<project::ProjectFilesStandIn>(services.cue_list);
    services.track_log = std::make_shared<project::TrackLogStandIn>();
    services.scripts = std::make_shared<scripting::ScriptEventsStandIn>();
    services.engines = std::make_shared<EnginesStandIn>();
    services.updater = std::make_shared<update::UpdaterStandIn>();
    // The function itself is stored, not called: no network service exists yet when this returns.
    services.make_net_services = net::builtin_net_services;
    return services;
}

} // namespace qm::app
