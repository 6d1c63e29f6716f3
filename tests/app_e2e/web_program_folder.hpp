// The program's configuration folder for the web viewer's whole-program tests: fed by feed-sim's decks from
// one address, its web server on in a viewer mode, and OSC input on when a port is given (the live deck is
// chosen over OSC).
#pragma once

#include "feed_e2e/feed_sim_support.hpp"
#include "state/settings.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

struct WebProgramFolder
{
    std::string listen_ip;
    std::uint16_t feed_port = 0;
    std::string sim_source; // the one address all decks come from
    int decks = 0;
    std::uint16_t web_port = 0;
    std::uint8_t viewer_mode = 0;
    std::optional<std::uint16_t> osc_port;
};

// Writes the folder's feed configuration and settings.json. Fails the test on a write that fails.
inline void write_web_program_folder(const std::filesystem::path& folder, const WebProgramFolder& want)
{
    ASSERT_NO_FATAL_FAILURE(write_sim_feed_config(
        folder, want.listen_ip, want.feed_port,
        std::vector<std::uint32_t>(want.decks, boost::asio::ip::make_address_v4(want.sim_source).to_uint())));
    Settings settings;
    if (want.osc_port) {
        ASSERT_NO_FATAL_FAILURE(enable_osc_input(folder, want.listen_ip, *want.osc_port, settings));
    } else {
        auto read = deserialize_settings(read_text(folder / "settings.json"));
        ASSERT_TRUE(read);
        settings = *read;
    }
    settings.webserver_enabled = true;
    settings.webserver_port = want.web_port;
    settings.webviewer_mode = want.viewer_mode;
    ASSERT_TRUE(save_settings(settings, folder / "settings.json"));
}

} // namespace qm::test
