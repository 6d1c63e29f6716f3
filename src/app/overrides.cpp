// The environment overrides of the feed address and the deck layout.
#include "app/overrides.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include <optional>

#include "logging/log.hpp"

namespace qm::app {

namespace {

bool is_routable(const std::string& text)
{
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address_v4(text, error);
    if (error) {
        return false;
    }
    const auto bytes = address.to_bytes();
    return bytes[0] != 127 && !(bytes[0] == 169 && bytes[1] == 254);
}

} // namespace

std::string first_routable_address(const std::vector<io::InterfaceEntry>& interfaces)
{
    for (const auto& entry : interfaces) {
        if (is_routable(entry.address)) {
            return entry.address;
        }
    }
    return {};
}

void apply_bind_override(Settings& settings, const std::filesystem::path& settings_path,
                         const Environment& env, const io::InterfaceSource& interfaces)
{
    const auto value = read_env_utf8(env, "QUILLMARSH_BIND");
    if (!value) {
        return;
    }
    const auto log = log::logger();
    bool changed = false;
    std::optional<std::string> chosen;
    if (*value == "auto") {
        if (feed_mode(settings) != 1) {
            settings.multicast_mode = 1;
            settings.multicast = true;
            changed = true;
        }
        if (settings.audio_output_enabled) {
            settings.audio_output_enabled = false;
            changed = true;
        }
        auto address = first_routable_address(io::list_ipv4_interfaces(interfaces));
        if (address.empty()) {
            log->warn("QUILLMARSH_BIND=auto: no routable interface up yet, keeping {}", settings.ip);
        } else {
            chosen = std::move(address);
        }
    } else {
        chosen = *value;
    }
    if (chosen && *chosen != settings.ip) {
        log->info("QUILLMARSH_BIND={}: listening on {}", *value, *chosen);
        settings.ip = *chosen;
        changed = true;
    }
    if (changed) {
        if (auto saved = save_settings(settings, settings_path); !saved) {
            log->error("Failed to save settings after QUILLMARSH_BIND to {}: {}", settings_path.string(),
                       saved.error());
        }
    }
}

void apply_layout_override(Settings& settings, const std::filesystem::path& settings_path,
                           const Environment& env)
{
    const auto value = read_env_utf8(env, "QUILLMARSH_LAYOUT");
    if (!value) {
        return;
    }
    const auto log = log::logger();
    bool stacked = false;
    if (*value == "stacked") {
        stacked = true;
    } else if (*value != "grid") {
        log->warn("QUILLMARSH_LAYOUT={}: expected 'stacked' or 'grid'", *value);
        return;
    }
    if (settings.stacked_layout == stacked) {
        return;
    }
    settings.stacked_layout = stacked;
    if (auto saved = save_settings(settings, settings_path); !saved) {
        log->error("Failed to save settings after QUILLMARSH_LAYOUT to {}: {}", settings_path.string(),
                   saved.error());
    }
}

} // namespace qm::app
