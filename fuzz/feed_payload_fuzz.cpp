// The decoders of what arrives as a whole blob: the waveform, cue and beat-grid payloads of completed
// transfers, the chat plaintext, a cached .rwf file's layout and the sharing service's replies.
// Input: one byte picking the decoder, then the blob.
#include "feed/codec/brv_decode.hpp"
#include "feed/codec/rwf_layout.hpp"
#include "feed/codec/viewer_codec.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> blob(data + 1, size - 1);
    switch (data[0] % 8) {
    case 0:
        (void)qm::feed::decode_waveform_data(blob);
        break;
    case 1:
        (void)qm::feed::decode_brv_cues_payload(blob);
        break;
    case 2:
        (void)qm::feed::decode_beatgrid_payload(blob);
        break;
    case 3:
        (void)qm::feed::decode_chat_plaintext(blob);
        break;
    case 4:
        (void)qm::feed::check_rwf_layout(blob);
        break;
    case 5:
        (void)qm::feed::decode_sklane_server_envelope(blob);
        break;
    case 6:
        (void)qm::feed::decode_sklane_nodes_inner(blob);
        break;
    case 7:
        (void)qm::feed::decode_sklane_node(blob);
        break;
    }
    return 0;
}
