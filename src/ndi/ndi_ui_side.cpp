// The NDI output's UI side.
#include "ndi/ndi_ui_side.hpp"

#include "ndi/ndi_output_thread.hpp"
#include "ndi/ndi_service.hpp"
#include "services/feature.hpp"
#include "services/ui_events.hpp"
#include "ui/display_views.hpp"
#include "util/text.hpp"

#include <array>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

namespace qm::ndi {

namespace {

// A deck's last track as the windows show it.
struct DeckTrack
{
    std::string title; // with the fuzzy mark
    std::string artist;
    std::string key;
};

struct NdiUiSide
{
    std::shared_ptr<SharedNdiOutput> slot;
    std::array<DeckTrack, 6> decks;

    template <class F> void with_output(F action) const
    {
        std::shared_lock lock(slot->mutex);
        if (slot->output) {
            action(*slot->output);
        }
    }

    void show(std::size_t deck, std::string title, std::string artist, std::string key)
    {
        decks[deck] = DeckTrack{std::move(title), std::move(artist), std::move(key)};
    }

    // Tracks loaded before the output started reached no output: each deck showing a track is loaded
    // again, with its title and artist.
    void replay() const
    {
        with_output([&](NdiOutput& output) {
            for (std::size_t k = 0; k < decks.size(); ++k) {
                const DeckTrack& track = decks[k];
                if (strip_fuzzy_mark(track.title).empty()) {
                    continue;
                }
                output.load_waveform(k, track.key);
                output.set_track_text(k, track.title, track.artist);
            }
        });
    }
};

} // namespace

void start_ndi_ui_side(services::UiSideContext& context, std::shared_ptr<SharedNdiOutput> slot)
{
    namespace ue = services::ui_event;
    auto side = std::make_shared<NdiUiSide>();
    side->slot = std::move(slot);

    // The NDI picture's info panel shows the same title and artist as the windows, whether or not a
    // window that shows them has been made.
    if (auto views = context.objects.find<ui::DisplayViews>()) {
        views->subscribe(nullptr, [side](const ui::TrackShown& track) {
            if (track.row < 0 || static_cast<std::size_t>(track.row) >= side->decks.size()) {
                return;
            }
            const auto k = static_cast<std::size_t>(track.row);
            side->show(k, track.title.toStdString(), track.artist.toStdString(), track.key);
            side->with_output([&](NdiOutput& output) {
                output.load_waveform(k, side->decks[k].key);
                output.set_track_text(k, side->decks[k].title, side->decks[k].artist);
            });
        });
    }
    context.routes.events.add<ue::CacheFileArrived>([side](const ue::CacheFileArrived& file) {
        side->with_output([&](NdiOutput& output) {
            switch (file.kind) {
            case ue::CacheFileArrived::Kind::waveform:
                output.load_waveform(file.deck, file.key);
                break;
            case ue::CacheFileArrived::Kind::beatgrid:
                output.load_beatgrid(file.deck, file.key);
                break;
            case ue::CacheFileArrived::Kind::cues:
                output.try_load_cues(file.deck, file.key);
                break;
            }
        });
    });
    context.routes.events.add<ue::DeckReloaded>([side](const ue::DeckReloaded& reload) {
        if (reload.deck >= side->decks.size()) {
            return;
        }
        side->show(reload.deck, reload.title, reload.artist, reload.key);
        side->with_output([&](NdiOutput& output) { output.load_waveform(reload.deck, reload.key); });
    });
    context.routes.commands.add<NdiStarted>([side](const NdiStarted&) { side->replay(); });

    // The output starts from the main window's set-up, on its own thread and GL context; a set-up that
    // comes again (a re-made scene graph) starts a new one, which retires the one before.
    const services::FeatureContext& program = context.program;
    NdiThreadConfig base;
    base.live = program.live;
    if (program.paths.config_dir) {
        base.cache_dir = *program.paths.config_dir / "cache";
    }
    context.main_window_set_ups.push_back(
        [side, base, settings = program.settings, queue = program.ui_queue] {
            NdiThreadConfig config = base;
            config.surface = make_ndi_surface();
            auto output = start_ndi_output(std::move(config));
            if (settings) {
                post_ndi_settings(*output, settings());
            }
            store_ndi_output(*side->slot, std::move(output));
            // The decks' tracks so far reached no output: they are handed over.
            if (queue) {
                (void)queue->post(app_command::FeatureCommand::of(NdiStarted{}));
            }
        });
    // The NDI thread starts ending with the event loop; its release waits for it after the saves, so a
    // runtime call that hangs holds up neither them nor the other threads' ends.
    context.stops.push_back([slot = side->slot] { begin_ndi_output_stop(*slot); });
}

} // namespace qm::ndi
