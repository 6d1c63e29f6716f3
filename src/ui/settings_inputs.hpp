// The settings pages' input types (number and decimal line edits) and the text form of their floats.
#pragma once

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QValidator>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm::ui {

// The shortest text that reads back as the same float, in plain (never exponent) notation, with the
// locale's decimal separator: 2.5f gives "2.5", 2.0f gives "2", -0.25f gives "-0.25".
QString float_text(float value, const QLocale& locale = QLocale());

// A finite plain decimal: an optional "-", digits with at most one locale separator and at least
// one digit. No exponent, group separator, "+", "inf" or "nan". Empty when the text is not one or
// does not fit a float.
std::optional<float> plain_decimal(const QString& text, const QLocale& locale = QLocale());

// What a decimal field stores for its text: the plain decimal, or 0 when the text is none.
float decimal_value(const QString& text, const QLocale& locale = QLocale());

// What a number field in the range [lower, upper] keeps of its text. The text is read whole as a
// float: an optional sign, digits with an optional point and fraction, an optional exponent, or inf,
// infinity, nan in any case (a value past the float range reads as infinity); anything else (blanks,
// hex, a lone sign) is no number and counts as `non_number`. Above `upper` gives upper's decimal text,
// below `lower` lower's, otherwise the text itself (nan too); the empty text stays empty.
QString clamped_number_text(const QString& text, int lower, int upper, float non_number);

// The colour of the waveform colour picker's swatch for hue shift `h` (a fraction of a turn, wrapped
// onto the circle), saturation `s` and value `v` (each clamped to [0, 1]); opaque, 8 bits a channel.
// All arithmetic is in floats; a channel's fraction of exactly .5 rounds down (127.5 gives 127). A
// hue that is not a finite number gives black chroma; a channel that is not one gives 0.
QColor hsv_swatch_colour(float h, float s, float v);

// Number input: digits 0-9 only. Any other character makes the whole edit invalid, so a paste that
// holds one inserts nothing. The empty text is acceptable (an emptied field stores "").
class NumberValidator : public QValidator
{
    Q_OBJECT
    QML_ELEMENT
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// Decimal input: "-", the separator, "-" followed by the separator and the empty text are
// intermediate steps; a plain decimal (above) is acceptable; anything else is refused.
// The separator is that of the default locale at the time of the edit.
class DecimalValidator : public QValidator
{
    Q_OBJECT
    QML_ELEMENT
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// The helpers above as a QML singleton `SettingsText`, and the settings window's scale formula.
class SettingsText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
  public:
    using QObject::QObject;

    Q_INVOKABLE QString float_text(double value) const;
    Q_INVOKABLE double decimal_value(const QString& text) const;
    Q_INVOKABLE double window_scale(double width, double height) const;
    Q_INVOKABLE QColor hsv_swatch_colour(double h, double s, double v) const;
    Q_INVOKABLE QString clamped_number_text(const QString& text, int lower, int upper,
                                            double non_number) const;
    // The default locale's decimal separator, for placeholders and tests.
    Q_INVOKABLE QString decimal_separator() const;
};

} // namespace qm::ui
