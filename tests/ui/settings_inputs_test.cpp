// The settings pages' number and decimal input rules and the float text, in "." and "," locales.
#include "ui/settings_inputs.hpp"

#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>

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

} // namespace
} // namespace qm::ui
