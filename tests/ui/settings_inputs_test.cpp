// The settings pages' number and decimal input rules and the float text, in "." and "," locales.
#include "ui/settings_inputs.hpp"

#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace qm::ui {
namespace {

// Sets the default locale for one test and restores the previous one.
class DefaultLocale
{
  public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(previous_); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

  private:
    QLocale previous_;
};

QValidator::State check(const QValidator& validator, QString text)
{
    int pos = 0;
    return validator.validate(text, pos);
}

TEST(SettingsInputs, NumberInputTakesDigitsOnly)
{
    const NumberValidator number;
    struct Case
    {
        const char* text;
        QValidator::State state;
    };
    for (const Case& c : {Case{"", QValidator::Acceptable}, Case{"0", QValidator::Acceptable},
                          Case{"3650", QValidator::Acceptable}, Case{"99999999999", QValidator::Acceptable},
                          Case{"12a5", QValidator::Invalid}, Case{"-1", QValidator::Invalid},
                          Case{"+1", QValidator::Invalid}, Case{"1.5", QValidator::Invalid},
                          Case{" 1", QValidator::Invalid}, Case{"١٢", QValidator::Invalid}}) {
        EXPECT_EQ(check(number, QString::fromUtf8(c.text)), c.state) << c.text;
    }
}

TEST(SettingsInputs, DecimalInputWithDotSeparator)
{
    const DefaultLocale locale{QLocale(QLocale::English, QLocale::UnitedStates)};
    const DecimalValidator decimal;
    struct Case
    {
        const char* text;
        QValidator::State state;
    };
    for (const Case& c :
         {Case{"", QValidator::Intermediate}, Case{"-", QValidator::Intermediate},
          Case{".", QValidator::Intermediate}, Case{"-.", QValidator::Intermediate},
          Case{"-.5", QValidator::Acceptable}, Case{"2.50", QValidator::Acceptable},
          Case{"5.", QValidator::Acceptable}, Case{"0", QValidator::Acceptable},
          Case{"1.5.", QValidator::Invalid}, Case{"1.5x", QValidator::Invalid},
          Case{"nan", QValidator::Invalid}, Case{"inf", QValidator::Invalid},
          Case{"-inf", QValidator::Invalid}, Case{"1e5", QValidator::Invalid},
          Case{"1,5", QValidator::Invalid}, Case{"+1", QValidator::Invalid}, Case{"--1", QValidator::Invalid},
          Case{"1-", QValidator::Invalid}, Case{"1e39", QValidator::Invalid}}) {
        EXPECT_EQ(check(decimal, QString::fromLatin1(c.text)), c.state) << c.text;
    }
    // A value past the float range is no number.
    EXPECT_EQ(check(decimal, QString(45, QLatin1Char('9'))), QValidator::Invalid);
}

TEST(SettingsInputs, DecimalInputWithCommaSeparator)
{
    const DefaultLocale locale{QLocale(QLocale::German, QLocale::Germany)};
    const DecimalValidator decimal;
    EXPECT_EQ(check(decimal, QStringLiteral(",")), QValidator::Intermediate);
    EXPECT_EQ(check(decimal, QStringLiteral("-,")), QValidator::Intermediate);
    EXPECT_EQ(check(decimal, QStringLiteral("-,5")), QValidator::Acceptable);
    EXPECT_EQ(check(decimal, QStringLiteral("1,25")), QValidator::Acceptable);
    // The "." of another locale is neither the separator nor a group separator here.
    EXPECT_EQ(check(decimal, QStringLiteral(".")), QValidator::Invalid);
    EXPECT_EQ(check(decimal, QStringLiteral("1.5")), QValidator::Invalid);
    EXPECT_EQ(decimal_value(QStringLiteral("1.5")), 0.0F);
    EXPECT_EQ(decimal_value(QStringLiteral("-1,5")), -1.5F);
    EXPECT_EQ(float_text(2.5F), QStringLiteral("2,5"));
}

TEST(SettingsInputs, DecimalValueOfStepsIsZero)
{
    const QLocale c = QLocale::c();
    for (const char* text : {"", "-", ".", "-.", "abc", "nan", "inf"}) {
        EXPECT_EQ(decimal_value(QString::fromLatin1(text), c), 0.0F) << text;
        EXPECT_FALSE(plain_decimal(QString::fromLatin1(text), c).has_value()) << text;
    }
    EXPECT_EQ(decimal_value(QStringLiteral("-.5"), c), -0.5F);
    EXPECT_EQ(decimal_value(QStringLiteral("2.50"), c), 2.5F);
    EXPECT_EQ(decimal_value(QStringLiteral("0.1"), c), 0.1F);
}

TEST(SettingsInputs, FloatTextIsShortestPlainForm)
{
    const QLocale c = QLocale::c();
    struct Case
    {
        float value;
        const char* text;
    };
    for (const Case& cs : {Case{0.0F, "0"}, Case{2.0F, "2"}, Case{2.5F, "2.5"}, Case{-0.25F, "-0.25"},
                           Case{0.1F, "0.1"}, Case{1.5F, "1.5"}, Case{-3600.0F, "-3600"},
                           Case{1e-7F, "0.0000001"}, Case{123456.7F, "123456.7"}}) {
        EXPECT_EQ(float_text(cs.value, c), QString::fromLatin1(cs.text)) << cs.text;
        // Every text reads back as the same float.
        EXPECT_EQ(decimal_value(float_text(cs.value, c), c), cs.value) << cs.text;
    }
    EXPECT_EQ(float_text(std::numeric_limits<float>::quiet_NaN(), c), QStringLiteral("0"));
    EXPECT_EQ(float_text(std::numeric_limits<float>::infinity(), c), QStringLiteral("0"));
}

TEST(SettingsInputs, WindowScaleClamps)
{
    const SettingsText helper;
    EXPECT_DOUBLE_EQ(helper.window_scale(1400, 1200), 1.2);
    EXPECT_DOUBLE_EQ(helper.window_scale(600, 400), 0.7);
    EXPECT_DOUBLE_EQ(helper.window_scale(700, 600), 1.0);
    EXPECT_DOUBLE_EQ(helper.window_scale(1050, 600), 1.0);
}

TEST(SettingsInputs, HsvSwatchColour)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float h, s, v;
        const char* colour;
    };
    for (const Case& c : {
             Case{0.0F, 1.0F, 1.0F, "#ff0000"},
             Case{1.0F, 1.0F, 1.0F, "#ff0000"}, // a whole turn is red again
             Case{0.5F, 1.0F, 1.0F, "#00ffff"},
             Case{-0.25F, 1.0F, 1.0F, "#7f00ff"}, // a negative shift comes round; 127.5 rounds down
             Case{0.0F, 0.0F, 0.5F, "#7f7f7f"},   // grey: 127.5 rounds down
             Case{0.75F, 0.5F, 1.0F, "#bf7fff"},  // 191.25, 127.5, 255
             Case{0.1F, 1.0F, 0.5F, "#7f4c00"},   // sector 0: 127.5 and 76.5 round down
             Case{1.0F / 6.0F, 1.0F, 1.0F, "#ffff00"},
             Case{1.0F / 3.0F, 1.0F, 1.0F, "#00ff00"},
             Case{2.0F / 3.0F, 1.0F, 1.0F, "#0000ff"},
             Case{5.0F / 6.0F, 1.0F, 1.0F, "#ff00ff"},
             Case{0.95F, 1.0F, 1.0F, "#ff004d"},         // sector 5: x a little above .3 in floats
             Case{11.0F / 12.0F, 1.0F, 1.0F, "#ff007f"}, // sector 5: 127.5 rounds down
             Case{2.5F, 1.0F, 1.0F, "#00ffff"},          // past a turn wraps
             Case{-4e-8F, 1.0F, 1.0F, "#ff0000"},        // comes round to 360 in floats: 0 again
             Case{-1e-9F, 1.0F, 1.0F, "#ff0000"},        // ... and so does a smaller shift
             Case{-1e-7F, 1.0F, 1.0F, "#ff0000"},        // just below 360: sector 5, blue rounds to 0
             Case{-1.0F, 1.0F, 1.0F, "#ff0000"},         // a whole turn back
             Case{0.5F, 1.5F, 1.0F, "#00ffff"},          // s above 1 counts as 1
             Case{0.5F, 1.0F, 2.0F, "#00ffff"},          // v above 1 counts as 1
             Case{0.5F, -1.0F, 1.0F, "#ffffff"},         // s below 0 counts as 0
             Case{0.0F, 1.0F, -1.0F, "#000000"},         // v below 0 counts as 0
             Case{nan, 1.0F, 1.0F, "#000000"},           // a hue that is no number: no chroma
             Case{inf, 0.0F, 1.0F, "#ffffff"},           // ... the grey part stays
             Case{0.5F, nan, 1.0F, "#000000"},           // a channel that is no number is 0
         }) {
        const QColor colour = hsv_swatch_colour(c.h, c.s, c.v);
        EXPECT_EQ(colour.name(), QString::fromLatin1(c.colour)) << c.h << " " << c.s << " " << c.v;
        EXPECT_EQ(colour.alpha(), 255);
    }
    // The QML face passes the same numbers on.
    const SettingsText helper;
    EXPECT_EQ(helper.hsv_swatch_colour(-0.25, 1.0, 1.0), QColor(0x7f, 0x00, 0xff));
}

TEST(SettingsInputs, ClampedNumberText)
{
    struct Case
    {
        const char* text;
        int lower, upper;
        const char* kept;
    };
    const std::string twenty_nines(20, '9');
    const std::string long_digits(400, '7');
    const std::string tiny = "0." + std::string(60, '0') + "1";
    for (const Case& c : {
             // What typing digits can give, in a 0..512 row.
             Case{"", 0, 512, ""},
             Case{"0", 0, 512, "0"},
             Case{"512", 0, 512, "512"},
             Case{"513", 0, 512, "512"},
             Case{"6", 0, 512, "6"},
             Case{"60", 0, 512, "60"},
             Case{"600", 0, 512, "512"},
             Case{"0512", 0, 512, "0512"},
             Case{twenty_nines.c_str(), 0, 512, "512"},
             Case{long_digits.c_str(), 0, 512, "512"}, // past the float range: infinity, no failure
             // ... and in the 1..63999 row.
             Case{"", 1, 63999, ""},
             Case{"0", 1, 63999, "1"},
             Case{"00", 1, 63999, "1"},
             Case{"05", 1, 63999, "05"},
             Case{"63999", 1, 63999, "63999"},
             Case{"64000", 1, 63999, "63999"},
             Case{"70000", 1, 63999, "63999"},
             // Any other text (a paste, assistive technology), in a 0..512 row.
             Case{"-1", 0, 512, "0"},
             Case{"-0.5", 0, 512, "0"},
             Case{"-0", 0, 512, "-0"},
             Case{"512.5", 0, 512, "512"},
             Case{"512.00001", 0, 512, "512.00001"}, // reads as 512 in floats
             Case{"512.0001", 0, 512, "512"},
             Case{"1e3", 0, 512, "512"},
             Case{"1E3", 0, 512, "512"},
             Case{"1e39", 0, 512, "512"},
             Case{"-1e39", 0, 512, "0"},
             Case{"1e-60", 0, 512, "1e-60"}, // below the float range: 0
             Case{tiny.c_str(), 0, 512, tiny.c_str()},
             Case{"-1e-60", 0, 512, "-1e-60"},
             Case{"inf", 0, 512, "512"},
             Case{"Infinity", 0, 512, "512"},
             Case{"INF", 0, 512, "512"},
             Case{"-inf", 0, 512, "0"},
             Case{"+inf", 0, 512, "512"},
             Case{"nan", 0, 512, "nan"},
             Case{"NaN", 0, 512, "NaN"},
             Case{"-nan", 0, 512, "-nan"},
             Case{"nan(1)", 0, 512, "nan(1)"}, // no number: counts as 0
             Case{"abc", 0, 512, "abc"},
             Case{"0x10", 0, 512, "0x10"},
             Case{"0x400", 0, 512, "0x400"}, // hex is no number, however large
             Case{"5.5", 0, 512, "5.5"},
             Case{"+5", 0, 512, "+5"},
             Case{"+600", 0, 512, "512"},
             Case{"+-5", 0, 512, "+-5"},
             Case{"-+5", 0, 512, "-+5"},
             Case{"++5", 0, 512, "++5"},
             Case{"-", 0, 512, "-"},
             Case{"+", 0, 512, "+"},
             Case{" 600", 0, 512, " 600"}, // blanks make it no number
             Case{"600 ", 0, 512, "600 "},
             Case{"6 00", 0, 512, "6 00"},
             Case{"1,000", 0, 512, "1,000"},
             Case{"1e", 0, 512, "1e"},
             Case{".5", 0, 512, ".5"},
             Case{"600.", 0, 512, "512"},
             Case{"infinityx", 0, 512, "infinityx"},
             Case{"\u0661\u0662", 0, 512, "\u0661\u0662"},
             // ... and in the 1..63999 row, where no number counts as 0 and so becomes "1".
             Case{"-1", 1, 63999, "1"},
             Case{"0.5", 1, 63999, "1"},
             Case{"abc", 1, 63999, "1"},
             Case{"0x10", 1, 63999, "1"},
             Case{"-", 1, 63999, "1"},
             Case{"63999.5", 1, 63999, "63999"},
             Case{"1.5", 1, 63999, "1.5"},
             Case{"nan", 1, 63999, "nan"},
         }) {
        EXPECT_EQ(clamped_number_text(QString::fromUtf8(c.text), c.lower, c.upper, 0.0F),
                  QString::fromUtf8(c.kept))
            << c.text << " in " << c.lower << ".." << c.upper;
    }
    // What no number counts as is the caller's: as 600 it is above the range.
    EXPECT_EQ(clamped_number_text(QStringLiteral("abc"), 0, 512, 600.0F), QStringLiteral("512"));
    // The QML face passes the same numbers on.
    const SettingsText helper;
    EXPECT_EQ(helper.clamped_number_text(QStringLiteral("0"), 1, 63999, 0.0), QStringLiteral("1"));
    EXPECT_EQ(helper.clamped_number_text(QStringLiteral("abc"), 0, 512, 0.0), QStringLiteral("abc"));
}

} // namespace
} // namespace qm::ui
