// Every subsystem start-up drives, each through the interface its own folder defines, and the set this
// build runs.
#pragma once

#include <functional>
#include <memory>

#include "audio/audio_engine.hpp"
#include "mcp/mcp_server.hpp"
#include "midi/midi_devices.hpp"
#include "project/cue_list.hpp"
#include "project/project_files.hpp"
#include "project/setlist.hpp"
#include "project/track_log.hpp"
#include "scripting/lua_engine.hpp"
#include "services/feature.hpp"
#include "sharing/room_code.hpp"
#include "updater/update_check.hpp"
#include "updater/updater.hpp"
#include "web/chat_cipher.hpp"
#include "web/web_certificate.hpp"

namespace qm::app {

// Every subsystem start-up drives, real or stand-in.
struct Services
{
    std::shared_ptr<audio::AudioEngine> audio;
    std::shared_ptr<midi::MidiDevices> midi;
    std::shared_ptr<project::ProjectFiles> project;
    std::shared_ptr<project::TrackLog> track_log;
    // The one cue list: the controller edits it, the processing thread fires it, the project files
    // load and save it. Null: start-up makes an empty one.
    std::shared_ptr<project::SharedCueList> cue_list;
    // The one setlist, with the same holders. Null: start-up makes an empty one.
    std::shared_ptr<project::SharedSetlist> setlist;
    std::shared_ptr<web::WebCertificate> web_certificate;
    std::shared_ptr<web::ChatCiphers> chat_ciphers;
    // The one chat state, made before any window (the same object as `chat_ciphers` in the program);
    // null: the chat receives and sends nothing.
    std::shared_ptr<web::ChatState> chat;
    std::shared_ptr<sharing::RoomCodeStore> room_code;
    // The room code in use: the sharing feature loads it from the store, the settings window shows it.
    // Null: start-up makes one.
    std::shared_ptr<sharing::RoomCodeCell> room_code_cell;
    std::shared_ptr<scripting::LuaEngine> lua;
    std::shared_ptr<mcp::McpServer> mcp;
    std::shared_ptr<updater::Updater> updater;
    // The appcast URL, the update key and the CA file this executable builds in.
    updater::BuiltInUpdateValues update_values;
    // Features registered besides the program's own (app/features.cpp), after them in every order; a
    // test's fake of a network service replaces the real one by its name from here.
    services::FeatureList extra;
};

// The engines of this build: each subsystem's stand-in until it lands.
// `update_values`: what the executable builds in for its updates (its main's own translation unit).
Services make_program_services(const updater::BuiltInUpdateValues& update_values = {});

} // namespace qm::app
