// The one list of the program's features. A subsystem plugs in with its folder and one line here; its
// place is its services' restart order, its network services' registration order, its feed listeners'
// calling order and its shutdown saves' order.
#include "app/features.hpp"

#include "app/quit_signals.hpp"

#include "audio/audio_feature.hpp"
#include "feed/processing/live_configuration_service.hpp"
#include "mcp/mcp_feature.hpp"
#include "midi/midi_feature.hpp"
#include "ndi/ndi_feature.hpp"
#include "net/artnet/artnet_feature.hpp"
#include "net/brv/feed_feature.hpp"
#include "net/link/link_feature.hpp"
#include "net/osc/osc_feature.hpp"
#include "net/sacn/sacn_feature.hpp"
#include "net/support/support_feature.hpp"
#include "net/tcnet/tcnet_feature.hpp"
#include "project/project_feature.hpp"
#include "scripting/scripting_feature.hpp"
#include "sharing/sharing_feature.hpp"
#include "updater/updater_feature.hpp"
#include "web/web_feature.hpp"

namespace qm::app {

services::FeatureList program_features(const Services& s)
{
    services::FeatureList list;
    list.add(updater::make_updater_feature(s.updater, request_quit, s.update_values));
    list.add(brv::make_feed_feature());
    list.add(link::make_link_feature());
    list.add(osc::make_osc_feature());
    list.add(artnet::make_artnet_feature());
    list.add(sacn::make_sacn_feature());
    list.add(audio::make_audio_feature(s.audio));
    list.add(midi::make_midi_feature(s.midi));
    list.add(ndi::make_ndi_feature());
    list.add(web::make_web_feature(s.chat_ciphers, s.web_certificate, s.chat));
    list.add(tcnet::make_tcnet_feature());
    list.add(sharing::make_sharing_feature(s.room_code, s.room_code_cell));
    list.add(support::make_support_feature());
    list.add(project::make_project_feature(s.track_log, s.project));
    list.add(scripting::make_scripting_feature(s.lua));
    list.add(mcp::make_mcp_feature(s.mcp));
    list.add(feed::make_live_configuration_feature());
    list.add_all(s.extra);
    return list;
}

} // namespace qm::app
