// The BRV processing thread's loop: receive an event, handle it, refresh the live outputs.
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <deque>
#include <exception>
#include <type_traits>

#include "feed/processing/brv_event_channel.hpp"
#include "feed/processing/brv_processor.hpp"

namespace qm::feed {

bool BrvProcessor::handle(BrvEvent event)
{
    return std::visit(
        [this](auto&& e) -> bool {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, brv_event::Time>) {
                return on_time(e.source_id, e.packet);
            } else if constexpr (std::is_same_v<E, brv_event::Metadata>) {
                return on_metadata(e.source_id, e.packet);
            } else if constexpr (std::is_same_v<E, brv_event::Control>) {
                return on_control(e.source_id, e.packet);
            } else if constexpr (std::is_same_v<E, brv_event::WaveformReady>) {
                on_waveform_ready(std::move(e.track_key));
            } else if constexpr (std::is_same_v<E, brv_event::BeatgridReady>) {
                on_beatgrid_ready(std::move(e.track_key));
            } else if constexpr (std::is_same_v<E, brv_event::CuesReady>) {
                on_cues_ready(std::move(e.track_key));
            } else if constexpr (std::is_same_v<E, brv_event::SourceSeen>) {
                on_source_seen(e.source_id, std::move(e.address));
            } else if constexpr (std::is_same_v<E, brv_event::WaveformRequest>) {
                return on_waveform_request(e.source_id, e.deck);
            } else if constexpr (std::is_same_v<E, brv_event::Chat>) {
                on_chat(std::move(e.ciphertext));
            } else if constexpr (std::is_same_v<E, brv_event::DeckEvent>) {
                return on_deck_event(e.source_id, e.packet);
            } else {
                static_assert(std::is_same_v<E, brv_event::Command>);
                on_command(e.command);
                return false;
            }
            return true;
        },
        std::move(event));
}

void run_brv_processing_thread(BrvThreadContext context)
{
    // Named so that per-thread tools (top -H, perf, crash reports) tell it apart.
    pthread_setname_np(pthread_self(), "qm-brv");
    spdlog::info("Starting BRV processing thread");
    if (!context.events) {
        spdlog::error("Failed to start BRV processing thread: no event queue");
        return;
    }
    BrvProcessor processor(context);
    // A burst of feed events is taken in one batch (one lock, one wake) and handled one by one
    // in arrival order, each followed by its refresh, so outputs keep their order and timing.
    std::deque<BrvEvent> batch;
    while (!context.stop->load(std::memory_order_acquire)) {
        if (batch.empty()) {
            if (!context.events->receive_all(batch)) {
                // Every sender is gone, so no event can come again: end instead of spinning.
                spdlog::info("BRV event queue closed; stopping BRV processing thread");
                break;
            }
        }
        BrvEvent event = std::move(batch.front());
        batch.pop_front();
        try {
            if (processor.handle(std::move(event)))
                processor.refresh_live_outputs();
        } catch (const std::exception& e) {
            spdlog::error("Failed to process BRV event: {}", e.what());
        }
        if (batch.empty()) {
            processor.note_display_change();
        }
    }
}

} // namespace qm::feed
