// The script events stand-in: the one trace a fired cue leaves while no script can run.
#include "scripting/script_events_stand_in.hpp"

#include "logging/log.hpp"

namespace qm::scripting {

void ScriptEventsStandIn::post_beat(double, std::uint8_t, std::uint8_t) {}

void ScriptEventsStandIn::post_cue(std::uint32_t cue_id)
{
    log::logger("scripting")->info("Cue {} fired; no cue script runs in this build", cue_id);
}

void ScriptEventsStandIn::post_metadata(std::string, std::string, std::string, std::uint8_t) {}

} // namespace qm::scripting
