// The subsystems this build runs.
#include "app/services.hpp"

#include "audio/alsa_audio_device_access.hpp"
#include "audio/audio_manager.hpp"
#include "mcp/mcp_socket_server.hpp"
#include "midi/alsa_midi_port_access.hpp"
#include "midi/midi_manager.hpp"
#include "project/project_workbook.hpp"
#include "project/track_logger.hpp"
#include "scripting/lua_engine_service.hpp"
#include "sharing/identity.hpp"
#include "updater/ui/updater_helper.hpp"
#include "updater/updater.hpp"
#include "web/chat_state.hpp"
#include "web/web_certificate_files.hpp"

namespace qm::app {

Services make_program_services(const updater::BuiltInUpdateValues& update_values)
{
    Services services;
    services.audio = std::make_shared<audio::AudioManager>(std::make_shared<audio::AlsaAudioDeviceAccess>());
    auto midi = std::make_shared<midi::MidiManager>(std::make_shared<midi::AlsaMidiPortAccess>());
    services.midi = midi;
    services.cue_list = std::make_shared<project::SharedCueList>();
    services.setlist = std::make_shared<project::SharedSetlist>();
    services.project = std::make_shared<project::ProjectWorkbook>(services.cue_list, services.setlist);
    services.track_log = std::make_shared<project::TrackLogger>();
    services.web_certificate = std::make_shared<web::WebCertificateFiles>();
    // One chat state: the restart builds its ciphers, the chat window and the feed group use it.
    auto chat = std::make_shared<web::SharedChatState>();
    services.chat_ciphers = chat;
    services.chat = chat;
    services.room_code = sharing::make_program_identity();
    services.lua = std::make_shared<scripting::LuaEngineService>(midi);
    // The server finds the script manager through the engine once start-up has made it.
    services.mcp = std::make_shared<mcp::McpSocketServer>(
        mcp::ToolHandles{services.cue_list, services.setlist, nullptr, nullptr, nullptr}, services.lua);
    services.update_values = update_values;
    // The helper's downloads trust the CA file the executable names, else the system's roots.
    services.updater = std::make_shared<updater::ProgramUpdater>(
        [ca_file = update_values.ca_file](const updater::HelperRun& run) {
            updater::ui::HelperSeams seams;
            seams.agent.ca_file = ca_file;
            updater::ui::run_updater_helper_process(run, seams);
            return 1;
        });
    return services;
}

} // namespace qm::app
