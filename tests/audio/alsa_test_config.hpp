// A self-contained ALSA configuration for tests: a null default and a file PCM over an inline null slave.
#pragma once

#include <filesystem>
#include <string>

namespace qm::audio::test {

// `pcm.qmfile` writes raw interleaved frames to `capture` and is listed under `description`; nothing of
// the machine's own devices or hints leaks in.
inline std::string file_pcm_config(const std::filesystem::path& capture, const std::string& description)
{
    return "pcm.!default { type null }\n"
           "pcm.qmfile {\n"
           "    type file\n"
           "    slave.pcm { type null }\n"
           "    file \"" +
           capture.string() + "\"\n    format \"raw\"\n    hint { show on description \"" + description +
           "\" }\n}\n";
}

} // namespace qm::audio::test
