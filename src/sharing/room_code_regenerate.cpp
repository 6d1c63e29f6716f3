// The UI side's starts of the sharing client.
#include "sharing/room_code_regenerate.hpp"

#include "logging/log.hpp"

namespace qm::sharing {

namespace {

// A null flag counts as not running, so callers may pass one without checking.
bool is_set(const net::SharedFlag& flag)
{
    return flag && flag->load();
}

} // namespace

void start_skerrowlane(SharingPoster& poster, const net::SharedFlag& running)
{
    log::logger()->info("start_skerrowlane() called (regenerate={}, already_running={})", false,
                        is_set(running));
    (void)poster.post(StartSkerrowlane{false});
}

std::string regenerate_room_code(RoomCodeStore& store, RoomCodeCell* cell, const net::SharedFlag& running,
                                 SharingPoster& poster)
{
    std::string code = store.load_or_create_room_code(true);
    if (cell != nullptr) {
        cell->set(code);
    }
    if (is_set(running)) {
        (void)poster.post(StopSkerrowlane{});
        // Posted after the stop, and with regenerate=false because the new code is already saved:
        // true would ask for another code, leaving the cell and the returned text behind the one
        // in use.
        start_skerrowlane(poster, running);
    }
    return code;
}

} // namespace qm::sharing
