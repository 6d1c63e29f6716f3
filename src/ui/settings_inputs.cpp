// Number and decimal input rules and the float text of the settings pages.
#include "ui/settings_inputs.hpp"

#include "ui/window_globals.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace qm::ui {

namespace {

bool is_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Plain decimal shape: optional "-", digits, at most one separator, at least one digit.
bool plain_decimal_shape(const QString& text, const QString& separator)
{
    qsizetype at = 0;
    if (text.startsWith(QLatin1Char('-'))) {
        at = 1;
    }
    bool separator_seen = false;
    bool digit_seen = false;
    while (at < text.size()) {
        if (is_digit(text[at])) {
            digit_seen = true;
            ++at;
        } else if (!separator_seen && QStringView(text).mid(at).startsWith(separator)) {
            separator_seen = true;
            at += separator.size();
        } else {
            return false;
        }
    }
    return digit_seen;
}

} // namespace

QString float_text(float value, const QLocale& locale)
{
    if (!std::isfinite(value)) {
        return QStringLiteral("0");
    }
    // Fixed notation at the shortest precision that reads back as the same float.
    std::array<char, 64> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (error != std::errc()) {
        return QStringLiteral("0");
    }
    QString text = QString::fromLatin1(buffer.data(), end - buffer.data());
    const QString separator = locale.decimalPoint();
    if (separator != QLatin1String(".")) {
        text.replace(QLatin1Char('.'), separator);
    }
    return text;
}

std::optional<float> plain_decimal(const QString& text, const QLocale& locale)
{
    const QString separator = locale.decimalPoint();
    if (!plain_decimal_shape(text, separator)) {
        return std::nullopt;
    }
    std::string ascii = QString(text).replace(separator, QStringLiteral(".")).toStdString();
    // A leading separator reads as "0." (from_chars wants a digit first).
    if (ascii.starts_with(".")) {
        ascii = "0" + ascii;
    } else if (ascii.starts_with("-.")) {
        ascii = "-0" + ascii.substr(1);
    }
    float value = 0;
    const char* first = ascii.data();
    const char* last = ascii.data() + ascii.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (error != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

float decimal_value(const QString& text, const QLocale& locale)
{
    return plain_decimal(text, locale).value_or(0.0F);
}

namespace {

// The value of a number text that from_chars found past the float range: infinity with its sign when
// the leading digit's decimal exponent is positive, a zero with its sign otherwise (the range ends
// near 1e38 and 1e-45, so the exponent's sign tells the two apart).
float past_float_range(std::string_view text)
{
    const bool negative = text.starts_with('-');
    if (negative) {
        text.remove_prefix(1);
    }
    const std::size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    const auto point = static_cast<long long>(std::min(mantissa.find('.'), mantissa.size()));
    const std::size_t found = mantissa.find_first_of("123456789");
    const auto first = static_cast<long long>(found == std::string_view::npos ? point : found);
    long long exponent = first < point ? point - first - 1 : point - first;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool down = digits.starts_with('-');
        if (down || digits.starts_with('+')) {
            digits.remove_prefix(1);
        }
        constexpr long long kCap = 1'000'000'000'000;
        long long shift = 0;
        for (const char c : digits) {
            shift = std::min(shift * 10 + (c - '0'), kCap);
        }
        exponent += down ? -shift : shift;
    }
    const float magnitude = exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0F;
    return negative ? -magnitude : magnitude;
}

// The whole text read as a float; none when it is no number. from_chars takes no leading "+" and
// would take "nan(...)": both by hand. Unlike strtof it takes no blanks, no hex and no locale.
std::optional<float> number_text_value(const QString& text)
{
    const std::string utf8 = text.toStdString();
    std::string_view view(utf8);
    if (view.starts_with('+')) {
        view.remove_prefix(1);
        if (view.starts_with('-')) {
            return std::nullopt;
        }
    }
    if (view.empty() || view.find('(') != std::string_view::npos) {
        return std::nullopt;
    }
    float value = 0.0F;
    const char* last = view.data() + view.size();
    const auto [end, error] = std::from_chars(view.data(), last, value, std::chars_format::general);
    if (end != last) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        return past_float_range(view);
    }
    if (error != std::errc()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

QString clamped_number_text(const QString& text, int lower, int upper, float non_number)
{
    if (text.isEmpty()) {
        return text;
    }
    // A nan is neither above nor below: it is kept as typed.
    const float value = number_text_value(text).value_or(non_number);
    if (value > static_cast<float>(upper)) {
        return QString::number(upper);
    }
    if (value < static_cast<float>(lower)) {
        return QString::number(lower);
    }
    return text;
}

QColor hsv_swatch_colour(float h, float s, float v)
{
    const float vc = std::clamp(v, 0.0F, 1.0F);
    const float chroma = std::clamp(s, 0.0F, 1.0F) * vc;
    // Hue in degrees; fmod keeps the dividend's sign, so a negative shift comes round from 360.
    float degrees = std::fmod(h * 360.0F, 360.0F);
    if (degrees < 0.0F) {
        degrees += 360.0F;
    }
    float position = degrees / 60.0F;
    // A hue just below 0 comes round to just below 360, which in floats may be 360 itself: a whole
    // turn, so 0 again.
    if (position >= 6.0F) {
        position -= 6.0F;
    }
    const float x = (1.0F - std::fabs(std::fmod(position, 2.0F) - 1.0F)) * chroma;
    // Sector 0-5; a hue that is no number is none of them.
    const int sector =
        std::isfinite(position) && position >= 0.0F && position < 6.0F ? static_cast<int>(position) : -1;
    std::array<float, 3> base{};
    switch (sector) {
    case 0:
        base = {chroma, x, 0.0F};
        break;
    case 1:
        base = {x, chroma, 0.0F};
        break;
    case 2:
        base = {0.0F, chroma, x};
        break;
    case 3:
        base = {0.0F, x, chroma};
        break;
    case 4:
        base = {x, 0.0F, chroma};
        break;
    case 5:
        base = {chroma, 0.0F, x};
        break;
    default:
        break;
    }
    const float m = vc - chroma;
    const auto channel = [m](float component) {
        float y = (component + m) * 255.0F;
        if (!std::isfinite(y)) {
            return 0;
        }
        if (std::fmod(y, 1.0F) > 0.5F) {
            y += 0.5F;
        }
        return static_cast<int>(std::clamp(y, 0.0F, 255.0F));
    };
    return QColor(channel(base[0]), channel(base[1]), channel(base[2]), 255);
}

QValidator::State NumberValidator::validate(QString& input, int& /*pos*/) const
{
    for (const QChar c : input) {
        if (!is_digit(c)) {
            return Invalid;
        }
    }
    return Acceptable;
}

QValidator::State DecimalValidator::validate(QString& input, int& /*pos*/) const
{
    const QLocale locale;
    const QString separator = locale.decimalPoint();
    if (input.isEmpty() || input == QLatin1String("-") || input == separator ||
        input == QLatin1String("-") + separator) {
        return Intermediate;
    }
    return plain_decimal(input, locale) ? Acceptable : Invalid;
}

QString SettingsText::float_text(double value) const
{
    return qm::ui::float_text(static_cast<float>(value));
}

double SettingsText::decimal_value(const QString& text) const
{
    return qm::ui::decimal_value(text);
}

double SettingsText::window_scale(double width, double height) const
{
    return settings_window_ui_scale(width, height);
}

QColor SettingsText::hsv_swatch_colour(double h, double s, double v) const
{
    return qm::ui::hsv_swatch_colour(static_cast<float>(h), static_cast<float>(s), static_cast<float>(v));
}

QString SettingsText::clamped_number_text(const QString& text, int lower, int upper, double non_number) const
{
    return qm::ui::clamped_number_text(text, lower, upper, static_cast<float>(non_number));
}

QString SettingsText::decimal_separator() const
{
    return QLocale().decimalPoint();
}

} // namespace qm::ui
