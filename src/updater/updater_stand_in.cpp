// The updater's stand-in: configuration and key check only.
#include "updater/updater_stand_in.hpp"

#include <cstdio>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "logging/log.hpp"

namespace qm::updater {

void UpdaterStandIn::update_config(const std::function<void(UpdaterConfig&)>& change)
{
    std::lock_guard lock(mutex_);
    change(config_);
}

UpdaterConfig UpdaterStandIn::config_copy() const
{
    std::lock_guard lock(mutex_);
    return config_;
}

Result<std::string> UpdaterStandIn::parse_update_public_key(std::string_view base64)
{
    if (base64.size() % 4 != 0) {
        return make_error(fmt::format("the public key isn't valid base64: length {} is not a multiple of 4",
                                      base64.size()));
    }
    std::string bytes(base64.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(base64.data()),
                                        static_cast<int>(base64.size()));
    if (written < 0) {
        return make_error("the public key isn't valid base64: invalid character");
    }
    // EVP_DecodeBlock counts padding as zero bytes.
    std::size_t length = static_cast<std::size_t>(written);
    for (auto it = base64.rbegin(); it != base64.rend() && *it == '='; ++it) {
        --length;
    }
    bytes.resize(length);
    if (bytes.size() != 32) {
        return make_error(
            fmt::format("the public key isn't a valid Ed25519 key: {} bytes instead of 32", bytes.size()));
    }
    return bytes;
}

std::optional<std::string> UpdaterStandIn::read_updater_state(std::string_view, std::string_view)
{
    return std::nullopt;
}

void UpdaterStandIn::check_for_updates(bool)
{
    log::logger("sparkle::platform")->debug("The update check is not part of this build");
}

int UpdaterStandIn::run_updater_helper(const HelperRun&)
{
    std::fputs("orvelcast: the updater helper is not part of this build\n", stderr);
    return 1;
}

void UpdaterStandIn::reap_updater_helper() {}

} // namespace qm::updater
