// Track change, loop region, cache arrivals and deck reload.
#include "controller/handlers.hpp"
#include "controller/model_fillers.hpp"
#include "feed/intake/cache_file.hpp"
#include "feed/live/leader_choice.hpp"
#include "net/brv/brv_commands.hpp"
#include "net/brv/deck_command.hpp"
#include "services/ui_events.hpp"
#include "util/text.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

namespace qm::controller::detail {

namespace {

constexpr std::uint16_t kCommandPort = 7000;

std::string format_optional(const std::optional<double>& value)
{
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

std::string format_optional(const LoopRegion& value)
{
    return value ? fmt::format("Some(({}, {}))", value->first, value->second) : std::string("None");
}

// Asks the deck's sender for the track's waveform, by the sender's own deck number: the viewer
// deck number only matches it until the decks are renumbered. `route` is the deck's address and deck
// number from one moment, so a swap cannot pair one deck's address with another's.
void request_waveform(ControllerContext& c, std::size_t deck, const feed::DeckRoute& route,
                      const std::string& key, std::uint16_t port)
{
    const std::uint32_t address = route.source_id;
    if (address == 0) {
        spdlog::warn("Not requesting waveform {} for deck {}: the deck has no source address", key, deck + 1);
        return;
    }
    const std::string shown = feed::source_id_to_text(address);
    const std::string host = brv::source_send_host(address);
    const std::uint8_t source_deck = route.source_deck;
    // A sender on this machine cannot hold the feed port, which this program's listener has bound: a
    // copy sent there would only come back to that listener as a request from an unknown sender.
    const bool on_this_machine = (address >> 24U) == 127U;
    if (c.net != nullptr) {
        (void)brv::post_net_udp_packet(*c.net, host, kCommandPort, source_deck);
        if (!on_this_machine) {
            (void)brv::post_net_udp_packet(*c.net, host, port, source_deck);
        }
    }
    if (on_this_machine) {
        spdlog::info("Requested waveform {} for deck {} from {} (port 7000)", key, deck + 1, shown);
    } else {
        spdlog::info("Requested waveform {} for deck {} from {} (ports 7000, {})", key, deck + 1, shown,
                     port);
    }
}

void request_waveform(ControllerContext& c, std::size_t deck, const std::string& key, std::uint16_t port)
{
    request_waveform(c, deck, c.live->deck(deck), key, port);
}

// What heal_cache_files did.
struct Healing
{
    bool waveform_removed = false;
    bool requested = false; // from at least one deck's source
};

// Where heal_cache_files is called from.
enum class HealOn
{
    arrival, // a transfer arrived: its source may be sending broken files
    load,    // the operator put the track on a deck
};

// Removes the track's cache files among `files` that fail their checks (a .rwf by its header alone).
// When one did, the source of each deck in `decks` is asked for the track's files again (the gateway
// sends the .rwf, .bg and .cues). After an arrival that is once per track and source: a broken answer
// is removed in turn but not asked for again, so a source that keeps sending broken files cannot keep
// the request going. A load asks every time, as it does for a missing .rwf, and also when a file of
// the track was removed before and has not come back (its answer may have been lost with the source).
// Every path that loads a track's cache files (a track change, an arrival) calls this first.
Healing heal_cache_files(ControllerContext& c, const std::string& key,
                         std::initializer_list<feed::TransferType> files, std::span<const std::size_t> decks,
                         HealOn when)
{
    Healing healing;
    if (!c.cache_dir) {
        return healing;
    }
    bool removed = false;
    bool missing = false;
    for (const feed::TransferType type : files) {
        const auto path = *c.cache_dir / feed::cache_file_name(type, key);
        switch (feed::check_cache_file(path, type)) {
        case feed::CacheFileCheck::removed:
            removed = true;
            healing.waveform_removed = healing.waveform_removed || type == feed::TransferType::waveform;
            break;
        case feed::CacheFileCheck::missing:
            missing = true;
            break;
        case feed::CacheFileCheck::good:
            break;
        }
    }
    if (removed) {
        c.cache_requests.note_removed(key);
    } else if (!(when == HealOn::load && missing && c.cache_requests.was_removed(key))) {
        return healing;
    }
    const std::uint16_t port = c.read_settings ? c.read_settings().port : WaveformRequestSettings{}.port;
    for (const std::size_t deck : decks) {
        const feed::DeckRoute route = c.live->deck(deck);
        // A load's request counts as the pair's one request as well.
        const bool first = route.source_id == 0 || c.cache_requests.first_request(key, route.source_id);
        if (when == HealOn::arrival && !first) {
            spdlog::warn("Not requesting track {} again from {}: its files were asked for once already", key,
                         feed::source_id_to_text(route.source_id));
            continue;
        }
        request_waveform(c, deck, route, key, port);
        healing.requested = true;
    }
    return healing;
}

// The viewer decks whose shown title is the track's.
std::vector<std::size_t> decks_showing(ui::AppBridge& main, const std::string& key)
{
    std::vector<std::size_t> decks;
    for (std::size_t k = 0; k < feed::kViewerDeckCount; ++k) {
        if (shown_track_key(main, k) == key) {
            decks.push_back(k);
        }
    }
    return decks;
}

void set_all_redraw(windows::WaveformReloads& reloads, std::size_t deck)
{
    reloads.main.store(true, std::memory_order_relaxed);
    reloads.monitor.store(true, std::memory_order_relaxed);
    if (deck < reloads.decks.size()) {
        reloads.decks[deck].store(true, std::memory_order_relaxed);
    }
}

// Raised for the features' UI sides after the controller's own handling.
template <class E> void raise_ui_event(const ControllerContext& c, const E& event)
{
    if (c.features) {
        (void)c.features->events.raise(event);
    }
}

// A track whose waveform is not in the cache yet: the load records the key, and the arrival loads the
// file the request brings. Nothing has failed.
bool waveform_on_its_way(const ControllerContext& c, const std::string& key)
{
    std::error_code error;
    return c.cache_dir && !std::filesystem::exists(*c.cache_dir / (key + ".rwf"), error) && !error;
}

} // namespace

std::string shown_track_key(ui::AppBridge& main, std::size_t deck)
{
    return compute_md5_hex(strip_fuzzy_mark(to_std(main.deck_or_empty(static_cast<int>(deck)).title())));
}

void load_deck_window_waveform(ControllerContext& c, std::size_t deck, const std::string& key)
{
    if (deck >= c.deck_window_waveforms.size() || c.deck_window_waveforms[deck] == nullptr) {
        return;
    }
    if (auto loaded = c.deck_window_waveforms[deck]->load_waveform_file(deck, key);
        !loaded && !waveform_on_its_way(c, key)) {
        spdlog::error("Failed to load waveform for deck {} window: {}", deck + 1, loaded.error());
    }
}

void reload_deck_window_waveform(ControllerContext& c, std::size_t deck)
{
    if (deck >= c.deck_window_waveforms.size() || c.deck_window_waveforms[deck] == nullptr) {
        return;
    }
    if (auto loaded = c.deck_window_waveforms[deck]->reload_deck_waveform(deck); !loaded) {
        spdlog::error("Failed to reload waveform for deck {} window: {}", deck + 1, loaded.error());
    }
}

void on_track_changed(ControllerContext& c, ui::AppBridge& main, const app_command::TrackChanged& m)
{
    if (!is_deck_number(m.deck)) {
        return;
    }
    const std::size_t k = m.deck - 1U;
    const int row = static_cast<int>(k);
    const std::string key = compute_md5_hex(m.title);
    if (feed::deck_track_key_equals(k, key)) {
        return;
    }
    feed::remember_deck_track_key(k, key);

    const feed::LiveView& live = *c.live;
    std::string shown = m.title;
    c.reloads->main.store(true, std::memory_order_relaxed);
    c.reloads->monitor.store(true, std::memory_order_relaxed);

    // The cue list comes first whenever another lock is taken with it.
    std::shared_lock cue_lock(c.cuelist->mutex);
    const std::vector<project::Cue>* cues = c.cuelist->manager.cues_for_track(m.title);

    double offset = 0.0;
    {
        std::lock_guard lock(c.setlist->mutex);
        const auto match = c.setlist->manager.find_track_offset(m.title);
        offset = match.offset;
        if (match.fuzzy) {
            shown = std::string(kFuzzyMark) + m.title;
        }
    }
    post_routing(c.routing, feed::brv_event::live_command::SetDeckOffset{m.deck, offset});

    const WaveformRequestSettings settings = c.read_settings ? c.read_settings() : WaveformRequestSettings{};
    // The .rwf's own check is the managers' load below, which asks for a missing or broken one.
    const std::size_t this_deck[] = {k};
    const Healing healing = heal_cache_files(c, key, {feed::TransferType::beatgrid, feed::TransferType::cues},
                                             this_deck, HealOn::load);
    bool loaded = false;
    if (c.main_waveforms != nullptr) {
        loaded = c.main_waveforms->load_waveform_file(k, key).has_value();
    }
    if ((!loaded || settings.always_request_waveforms) && !healing.requested) {
        request_waveform(c, k, key, settings.port);
    }
    if (c.monitor_waveforms != nullptr) {
        if (auto monitor = c.monitor_waveforms->load_waveform_file(k, key);
            !monitor && !waveform_on_its_way(c, key)) {
            spdlog::error("Failed to load waveform for monitor deck {}: {}", m.deck, monitor.error());
        }
    }
    load_deck_window_waveform(c, k, key);

    const double rate = live.configuration().frame_rate;
    load_cached_cue_points(main, k, key, rate, c.cache_dir);
    c.reloads->decks[k].store(true, std::memory_order_relaxed);

    const QString title_text = to_qstring(shown);
    const QString artist_text = to_qstring(m.artist);
    const QString album_text = to_qstring(m.album);
    const QString offset_q = to_qstring(offset_text(offset, rate));

    if (c.track_logger != nullptr) {
        c.track_logger->record_track_change(m.title, m.artist, m.album, m.deck);
    }

    c.windows->views().show_track(ui::TrackShown{row, title_text, artist_text, album_text, offset_q, key});

    main.deck_cues_row(row)->replace_rows(
        cues != nullptr ? cue_rows_for_track(c.cuelist->manager, m.title, rate) : std::vector<CueTableRow>{});
}

void on_loop_changed(ControllerContext& c, const app_command::LoopChanged& m)
{
    if (!is_deck_number(m.deck)) {
        return;
    }
    const std::size_t k = m.deck - 1U;
    LoopRegion region;
    if (m.in_out) {
        region = m.in_out;
    } else if (m.beats && *m.beats > 0.0 && m.bpm > 0.0) {
        region = std::make_pair(m.position, m.position + *m.beats * 60.0 / m.bpm);
    }
    spdlog::info("Deck {} loop: beats={} in_out={} pos={:.3f} bpm={:.2f} -> region {}", m.deck,
                 format_optional(m.beats), format_optional(m.in_out), m.position, m.bpm,
                 format_optional(region));
    if (c.main_waveforms != nullptr) {
        c.main_waveforms->set_loop_region(k, region);
    }
    if (c.monitor_waveforms != nullptr) {
        c.monitor_waveforms->set_loop_region(k, region);
    }
    if (c.deck_window_waveforms[k] != nullptr) {
        c.deck_window_waveforms[k]->set_loop_region(k, region);
    }
    set_all_redraw(*c.reloads, k);
    if (c.cue_editor_link && c.cue_editor_link->linked && c.cue_editor_link->deck == k &&
        c.cue_editor.set_loop_region) {
        c.cue_editor.set_loop_region(region);
    }
}

void on_waveform_arrived(ControllerContext& c, ui::AppBridge& main, const std::string& key, bool is_waveform)
{
    if (c.cue_editor.on_arrival) {
        c.cue_editor.on_arrival(key, is_waveform);
    }
    // Every deck showing the track gets it: two decks may well hold the same track.
    const std::vector<std::size_t> decks = decks_showing(main, key);
    if (decks.empty()) {
        return;
    }
    // A waveform's load reads the beat grid beside it as well.
    const Healing healing =
        is_waveform ? heal_cache_files(c, key, {feed::TransferType::waveform, feed::TransferType::beatgrid},
                                       decks, HealOn::arrival)
                    : heal_cache_files(c, key, {feed::TransferType::beatgrid}, decks, HealOn::arrival);
    if (healing.waveform_removed) {
        return; // the decks keep what they show until a good copy arrives
    }
    for (const std::size_t k : decks) {
        if (is_waveform) {
            if (c.main_waveforms != nullptr) {
                (void)c.main_waveforms->reload_deck_waveform(k);
            }
            if (c.monitor_waveforms != nullptr) {
                (void)c.monitor_waveforms->reload_deck_waveform(k);
            }
            reload_deck_window_waveform(c, k);
        } else {
            for (WaveformManager* manager :
                 {c.main_waveforms, c.monitor_waveforms, c.deck_window_waveforms[k]}) {
                if (manager != nullptr) {
                    manager->load_beatgrid(k);
                }
            }
        }
        set_all_redraw(*c.reloads, k);
        using Kind = services::ui_event::CacheFileArrived::Kind;
        raise_ui_event(
            c, services::ui_event::CacheFileArrived{k, key, is_waveform ? Kind::waveform : Kind::beatgrid});
    }
}

void on_cues_arrived(ControllerContext& c, ui::AppBridge& main, const std::string& key)
{
    const double rate = c.live->configuration().frame_rate;
    const std::vector<std::size_t> decks = decks_showing(main, key);
    (void)heal_cache_files(c, key, {feed::TransferType::cues}, decks, HealOn::arrival);
    for (const std::size_t k : decks) {
        load_cached_cue_points(main, k, key, rate, c.cache_dir);
        raise_ui_event(c, services::ui_event::CacheFileArrived{
                              k, key, services::ui_event::CacheFileArrived::Kind::cues});
    }
}

void on_reload_deck(ControllerContext& c, ui::AppBridge& main, std::uint8_t deck)
{
    if (!is_deck_number(deck)) {
        return;
    }
    const std::size_t k = deck - 1U;
    const int row = static_cast<int>(k);
    if (c.main_waveforms != nullptr) {
        (void)c.main_waveforms->reload_deck_waveform(k);
    }
    if (c.monitor_waveforms != nullptr) {
        (void)c.monitor_waveforms->reload_deck_waveform(k);
    }
    reload_deck_window_waveform(c, k);
    set_all_redraw(*c.reloads, k);

    const std::string title = strip_fuzzy_mark(to_std(main.deck_or_empty(row).title()));
    raise_ui_event(c, services::ui_event::DeckReloaded{k, compute_md5_hex(title),
                                                       to_std(main.deck_or_empty(row).title()),
                                                       to_std(main.deck_or_empty(row).artist())});

    double offset = 0.0;
    {
        std::lock_guard lock(c.setlist->mutex);
        offset = c.setlist->manager.find_track_offset(title).offset;
    }
    const feed::LiveView& live = *c.live;
    post_routing(c.routing, feed::brv_event::live_command::SetDeckOffset{deck, offset});
    const QString offset_q = to_qstring(offset_text(offset, live.configuration().frame_rate));
    main.deck(row)->set_setlist_offset(offset_q);
    push_deck_window_texts(*c.windows, k, main.deck_or_empty(row).title(), main.deck_or_empty(row).artist(),
                           main.deck_or_empty(row).album(), offset_q);
}

} // namespace qm::controller::detail
