// The stand-ins' (empty) behaviour.
#include "app/stand_ins.hpp"

#include "logging/log.hpp"
#include "net/show_control/show_control_services.hpp"

namespace qm::app {

namespace {

std::shared_ptr<spdlog::logger> stand_in_log()
{
    return log::logger("stand_in");
}

} // namespace

void AudioEngineStandIn::start(const AudioStartConfig&, MetronomeSamples samples)
{
    stand_in_log()->debug("Audio output is not part of this build ({} + {} metronome samples)",
                          samples.a.size(), samples.b.size());
}
void AudioEngineStandIn::reload_output() {}
void AudioEngineStandIn::start_timer(int) {}
void AudioEngineStandIn::reconfigure(const AudioOutputConfig&) {}
void AudioEngineStandIn::set_mix(const AudioMix&) {}
void AudioEngineStandIn::stop() {}

void MidiDevicesStandIn::start(std::shared_ptr<MidiMapping> mapping)
{
    stand_in_log()->debug("MIDI is not part of this build ({} mapped controls)", mapping->entries().size());
}
void MidiDevicesStandIn::set_output_device(const std::string&) {}
void MidiDevicesStandIn::set_input_device(const std::string&) {}
void MidiDevicesStandIn::close_devices() {}
void MidiDevicesStandIn::set_clock_enabled(bool) {}
void MidiDevicesStandIn::set_timecode_enabled(bool) {}
void MidiDevicesStandIn::stop() {}

std::string ProjectFilesStandIn::load_project_metadata(const std::filesystem::path&)
{
    return {};
}
void ProjectFilesStandIn::load_lists(const std::filesystem::path&, double) {}
void ProjectFilesStandIn::migrate_legacy_storage() {}
std::vector<std::uint32_t> ProjectFilesStandIn::cue_ids()
{
    return {};
}
void ProjectFilesStandIn::set_fuzzy_matching(bool, float) {}
// Nothing was loaded, so there is nothing to write: writing empty sheets would empty a real workbook.
Result<void> ProjectFilesStandIn::save_setlist_sheet(const std::filesystem::path&, double)
{
    return {};
}
Result<void> ProjectFilesStandIn::save_cuelist_sheet(const std::filesystem::path&)
{
    return {};
}
Result<void> ProjectFilesStandIn::save_project_metadata_sheet(const std::filesystem::path&)
{
    return {};
}

void TrackLogStandIn::set_enabled(bool) {}
void TrackLogStandIn::discard_pending() {}
Result<void> TrackLogStandIn::flush_to_file()
{
    return {};
}

Result<void> EnginesStandIn::ensure_web_certificate()
{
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
    services.project = std::make_shared<ProjectFilesStandIn>();
    services.track_log = std::make_shared<TrackLogStandIn>();
    services.engines = std::make_shared<EnginesStandIn>();
    services.updater = std::make_shared<update::UpdaterStandIn>();
    services.make_net_services = net::make_show_control_services;
    return services;
}

} // namespace qm::app
