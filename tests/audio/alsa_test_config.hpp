// A self-contained ALSA configuration for tests: a null default and file PCMs over inline null slaves.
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

// `pcm.<name>` writes raw interleaved frames of exactly `channels` channels to `capture` and is listed
// under `description`: its null slave sits behind a multi PCM with one binding per channel, which fixes
// the count (a bare null PCM takes any).
inline std::string fixed_channels_file_pcm(const std::string& name, const std::filesystem::path& capture,
                                           const std::string& description, unsigned channels)
{
    std::string bindings;
    for (unsigned c = 0; c < channels; ++c) {
        bindings += " " + std::to_string(c) + " { slave a channel " + std::to_string(c) + " }";
    }
    return "pcm." + name +
           " {\n"
           "    type file\n"
           "    slave.pcm {\n"
           "        type multi\n"
           "        slaves.a { pcm { type null } channels " +
           std::to_string(channels) + " }\n        bindings {" + bindings +
           " }\n"
           "    }\n"
           "    file \"" +
           capture.string() + "\"\n    format \"raw\"\n    hint { show on description \"" + description +
           "\" }\n}\n";
}

} // namespace qm::audio::test
