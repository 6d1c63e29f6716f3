// The debug text of a stream configuration.
#include "audio/audio_device_access.hpp"

#include <fmt/format.h>

namespace qm::audio {

// Formats a configuration as one line; doubled braces print as single ones, and a missing
// `buffer_frames` is shown as Default.
std::string stream_config_text(const StreamConfig& config)
{
    const std::string buffer =
        config.buffer_frames ? fmt::format("Fixed({})", *config.buffer_frames) : std::string("Default");
    return fmt::format("StreamConfig {{ channels: {}, sample_rate: SampleRate({}), buffer_size: {} }}",
                       config.channels, config.sample_rate, buffer);
}

} // namespace qm::audio
