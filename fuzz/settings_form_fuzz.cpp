// The settings form's conversions: what the user typed or picked, collected into a settings record.
// The record must survive settings.json (written, it reads back as the same record), and showing the
// collected record in the form and applying it again must settle: a second round changes nothing.
// Input: the form's fields in table order, each from the bytes: a text as a length byte and that
// many bytes (valid UTF-8, as the controls give), a number as 4 little-endian bytes (a slider's
// float as its bits, finite), a flag as a byte, the frame rate as a byte, the routing rows as a count
// byte and 4 bytes each. Missing bytes read as zero.
#include "fuzz/fuzz_input.hpp"
#include "state/settings.hpp"
#include "state/settings_form.hpp"
#include "util/utf8.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

using qm::fuzz::check;

namespace {

class Reader
{
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t byte()
    {
        if (bytes_.empty()) {
            return 0;
        }
        const std::uint8_t b = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return b;
    }
    std::uint32_t word()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= std::uint32_t{byte()} << (8 * i);
        }
        return value;
    }
    float slider()
    {
        const std::uint32_t bits = word();
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return std::isfinite(value) ? value : 0.0f;
    }
    std::string text()
    {
        const std::size_t length = std::min<std::size_t>(byte(), bytes_.size());
        std::string out(reinterpret_cast<const char*>(bytes_.data()), length);
        bytes_ = bytes_.subspan(length);
        return out;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

bool fill(qm::SettingsForm& form, Reader& in)
{
    bool valid = true;
    for (const auto& field : qm::settings_form_fields()) {
        std::visit(
            [&](auto member) {
                auto& value = form.*member;
                using T = std::remove_reference_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    value = in.text();
                    const auto bytes =
                        std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
                    valid = valid && !qm::find_utf8_fault(bytes);
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    value = static_cast<std::int32_t>(in.word());
                } else if constexpr (std::is_same_v<T, float>) {
                    value = in.slider();
                } else if constexpr (std::is_same_v<T, bool>) {
                    value = (in.byte() & 1) != 0;
                } else if constexpr (std::is_same_v<T, qm::FrameRate>) {
                    value = static_cast<qm::FrameRate>(in.byte() % 4);
                } else if constexpr (std::is_same_v<T, qm::Hsv>) {
                    value = qm::Hsv{in.slider(), in.slider(), in.slider()};
                } else {
                    value.resize(in.byte() % 16);
                    for (auto& row : value) {
                        row = static_cast<std::int32_t>(in.word());
                    }
                }
            },
            field.member);
    }
    return valid;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in(std::span(data, size));
    qm::SettingsForm form;
    if (!fill(form, in)) {
        return 0;
    }
    qm::SettingsChoices choices;
    choices.interface_addresses = {"0.0.0.0", "127.0.0.1", "10.0.0.2"};
    choices.audio_devices = {"default", "hw:1"};
    choices.sample_rates = {"44100", "48000"};
    choices.buffer_sizes = {"256", "512"};
    choices.midi_input_ports = {"In A"};
    choices.midi_output_ports = {"Out A"};

    const qm::Settings collected = qm::collect_settings_from_ui(form);
    const auto read_back = qm::deserialize_settings(qm::serialize_settings(collected));
    check(read_back.has_value() && *read_back == collected);

    const qm::Settings shown = qm::collect_settings_from_ui(qm::build_settings_form(collected, choices));
    const qm::Settings shown_again = qm::collect_settings_from_ui(qm::build_settings_form(shown, choices));
    check(shown_again == shown);
    return 0;
}
