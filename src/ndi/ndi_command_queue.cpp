// Posting to the NDI thread.
#include "ndi/ndi_command_queue.hpp"

#include "logging/log.hpp"

#include <spdlog/logger.h>

#include <utility>

namespace qm::ndi {

namespace {

const std::shared_ptr<spdlog::logger>& ndi_log()
{
    // The function-local static asks for the logger on the first call and keeps it; C++ makes that
    // first initialisation thread-safe, which matters because several threads may post.
    static const auto logger = log::logger("waveform_ndi");
    return logger;
}

} // namespace

std::shared_ptr<NdiCommandQueue> make_ndi_command_queue()
{
    return std::make_shared<NdiCommandQueue>(kNdiQueueCapacity, "The NDI command queue");
}

// `queue` must not be null, since the destructor and both send methods use it unchecked;
// `on_release` may be empty.
NdiCommandSender::NdiCommandSender(std::shared_ptr<NdiCommandQueue> queue, std::function<void()> on_release)
    : queue_(std::move(queue)), on_release_(std::move(on_release))
{
}

NdiCommandSender::~NdiCommandSender()
{
    // Closing comes before the callback: the callback waits for the NDI thread, and the close is
    // what lets that thread end.
    queue_->close();
    if (on_release_) {
        on_release_();
    }
}

void NdiCommandSender::begin_stop()
{
    queue_->close();
}

bool NdiCommandSender::try_send_command(NdiCommand command)
{
    // A zero wait takes the room there is without the queue's own overflow line: this one is ours.
    if (queue_->send_for(std::move(command), std::chrono::milliseconds(0))) {
        return true;
    }
    // A failed send means full or closed, and only this check tells them apart, so shutdown does
    // not log drops.
    if (queue_->is_closed()) {
        return false;
    }
    // An empty result from `admit` means the line is held back; otherwise it carries the number
    // held back for the note.
    if (const auto suppressed = full_lines_.admit()) {
        ndi_log()->warn("NDI command queue full, dropping an update — NDI is behind{}",
                        log::suppressed_note(*suppressed));
    }
    return false;
}

bool NdiCommandSender::send_command(NdiCommand command)
{
    if (queue_->send_for(std::move(command), kSettingsPostLimit)) {
        return true;
    }
    // This line needs no rate limit: each failure on an open queue has already cost its caller the
    // full 500 ms wait.
    if (!queue_->is_closed()) {
        ndi_log()->warn("NDI command queue full for {} ms, dropping a settings update — NDI is behind",
                        kSettingsPostLimit.count());
    }
    return false;
}

void NdiCommandSender::set_enabled(bool enabled)
{
    send_command(ndi_command::SetEnabled{enabled});
}

void NdiCommandSender::set_frame_rate(double frames_per_second)
{
    // The picture size is fixed, so each rate change sends 1280 x 720 along with it.
    send_command(ndi_command::SetFrameRate{frames_per_second, kOutputWidth, kOutputHeight});
}

void NdiCommandSender::set_full_ui(bool full_ui)
{
    send_command(ndi_command::SetFullUi{full_ui});
}

void NdiCommandSender::set_window_seconds(double seconds)
{
    send_command(ndi_command::SetWindowSeconds{static_cast<float>(seconds)});
}

void NdiCommandSender::load_waveform(std::size_t deck, const std::string& key)
{
    try_send_command(ndi_command::LoadWaveform{deck, key});
}

void NdiCommandSender::load_beatgrid(std::size_t deck, const std::string& key)
{
    try_send_command(ndi_command::LoadBeatgrid{deck, key});
}

void NdiCommandSender::set_track_text(std::size_t deck, const std::string& title, const std::string& artist)
{
    // The struct's field order differs from the parameters': the deck goes last.
    try_send_command(ndi_command::SetTrackText{title, artist, deck});
}

void NdiCommandSender::try_load_cues(std::size_t deck, const std::string& key)
{
    try_send_command(ndi_command::LoadCues{deck, key});
}

} // namespace qm::ndi
