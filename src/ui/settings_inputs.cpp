// Number and decimal input rules and the float text of the settings pages.
#include "ui/settings_inputs.hpp"

#include "ui/window_globals.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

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

QString SettingsText::decimal_separator() const
{
    return QLocale().decimalPoint();
}

} // namespace qm::ui
