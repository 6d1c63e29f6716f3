// Timecode text formatting and parsing.
#include "util/timecode.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace qm {

namespace {

// A double holds this value exactly. It is compared with before each cast to 32 bits, because
// converting a double beyond the range is undefined.
constexpr double kMaxFrames = static_cast<double>(std::numeric_limits<std::uint32_t>::max());

// Appends value with at least two digits.
void append_field(std::string& out, std::uint32_t value)
{
    // The largest value, 4294967295, has ten digits.
    std::array<char, 10> digits{};
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    (void)ec; // ten characters always hold a 32-bit value
    if (end - digits.data() < 2) {
        out.push_back('0');
    }
    out.append(digits.data(), end);
}

// One leading '+' is removed here because std::from_chars does not accept it. "+5" gives 5, while
// "+", "++5", "-5", "5x" and 4294967296 give none.
std::optional<std::uint64_t> parse_field(std::string_view field)
{
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
    }
    if (field.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const char* end = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(field.data(), end, value);
    if (ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::uint32_t timecode_label_base(double rate)
{
    // Written as a negation so that NaN ends here too. Rates under 0.5 would otherwise round to 0,
    // and timecode_fields would divide by zero.
    if (!(rate >= 1.5)) {
        return 1;
    }
    if (rate >= kMaxFrames) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(std::lround(rate));
}

std::uint32_t timecode_total_frames(double seconds, double rate)
{
    const double frames = std::round(seconds * rate);
    // Negated for the same reason: NaN fails every comparison and so gives 0.
    if (!(frames > 0.0)) {
        return 0;
    }
    if (frames >= kMaxFrames) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(frames);
}

std::array<std::uint32_t, 4> timecode_fields(double seconds, double rate)
{
    const std::uint32_t total = timecode_total_frames(seconds, rate);
    // Held in 64 bits because the hour's frame count, 3600 times the base, can pass 32 bits at
    // very high rates.
    const std::uint64_t per_second = timecode_label_base(rate);
    const std::uint64_t per_minute = per_second * 60;
    const std::uint64_t per_hour = per_minute * 60;
    // Each remainder drops the larger units before the division. For 3661.48 s at 25 the total is
    // 91537 frames, with 90000 to the hour and 1500 to the minute, which gives 1, 1, 1 and 12.
    return {static_cast<std::uint32_t>(total / per_hour),
            static_cast<std::uint32_t>(total % per_hour / per_minute),
            static_cast<std::uint32_t>(total % per_minute / per_second),
            static_cast<std::uint32_t>(total % per_second)};
}

std::string format_timecode_text(double seconds, double rate)
{
    const auto fields = timecode_fields(seconds, rate);
    std::string out;
    // The length of "00:00:00:00"; more than 99 hours makes the text longer.
    out.reserve(11);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out.push_back(':');
        }
        append_field(out, fields[i]);
    }
    return out;
}

std::optional<double> parse_timecode_text(std::string_view text, double rate)
{
    std::array<std::uint64_t, 4> fields{};
    std::size_t count = 0;
    while (true) {
        const std::size_t colon = text.find(':');
        // Reached with four fields read only when another colon followed, so "1:2:3:4:" and five
        // fields are both refused.
        if (count == fields.size()) {
            return std::nullopt;
        }
        const auto value = parse_field(text.substr(0, colon));
        if (!value) {
            return std::nullopt;
        }
        fields[count++] = *value;
        if (colon == std::string_view::npos) {
            break;
        }
        text.remove_prefix(colon + 1);
    }
    if (count != fields.size()) {
        return std::nullopt;
    }
    // 64-bit arithmetic: every 32-bit field combination fits, so large texts never wrap.
    const std::uint64_t base = timecode_label_base(rate);
    // Fields are not held to 59 or to the label base: "00:75:00:00" is read as 4500 whole seconds.
    const std::uint64_t whole_seconds = fields[0] * 3600 + fields[1] * 60 + fields[2];
    const std::uint64_t frames = whole_seconds * base + fields[3];
    // Labels count at the rounded base, but time runs at the real rate. At 29.97, "00:00:59:28" is
    // 59 x 30 + 28 = 1798 frames, or about 59.993 s.
    return static_cast<double>(frames) / rate;
}

} // namespace qm
