/*
 * Checks, against tables of cases, how the office code turns numbers into text and text into
 * numbers. The cases cover General display, parsing of typed input, parsing of written amounts
 * together with the format that reproduces them, and rendering of built-in and custom format
 * codes, dates included. Each table is walked by one loop that names the failing input.
 */
#include <gtest/gtest.h>

#include "OfficeFixtures.h"
#include "office/CellNumber.h"
#include "office/NumberFormat.h"

using namespace office;

// The General format in a standard-width column: at most 11 characters besides the sign.
TEST(NumberText, GeneralFormatShowsWhatFitsInElevenCharacters)
{
    // Eleven characters decide the form: 12345678901 has eleven digits and stays fixed, while
    // 123456789012 has twelve and becomes six significant digits with an exponent. 99999999999.5
    // rounds up to 1E+11, and small values switch the same way: 0.00001 fits, 0.000001 becomes
    // 1E-06.
    const struct { double v; const char* text; } cases[] = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {1500.5, "1500.5"}, {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333"}, {2.0 / 3, "0.666666667"}, {-1.0 / 3, "-0.333333333"},
        {12345678901, "12345678901"}, {123456789012, "1.23457E+11"},
        {440304198001010000.0, "4.40304E+17"}, {-440304198001010000.0, "-4.40304E+17"},
        {99999999999.5, "1E+11"}, {1e100, "1E+100"}, {1.5e-10, "1.5E-10"},
        {0.00001, "0.00001"}, {0.000001, "1E-06"}, {0.0001234567, "0.000123457"},
        {123456.789012, "123456.789"}, {100000000000, "1E+11"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(GeneralNumberText(k.v), QString::fromLatin1(k.text)) << k.v;
}

// What a typed text becomes: only plain decimal numbers, kept to 15 significant digits.
TEST(NumberText, TypedTextIsANumberOnlyWhenItIsAPlainDecimal)
{
    // Typed text may carry a sign, a leading or trailing point and an exponent, but no spaces,
    // grouping commas, hex prefix or full-width digits. 1e999 overflows and is refused, and the
    // 18-digit 440304198001010005 comes back as 440304198001010000 once cut to 15 significant
    // digits.
    const struct { const char* text; bool number; double v; } cases[] = {
        {"007", true, 7}, {"-0.5", true, -0.5}, {"+3", true, 3}, {"1E3", true, 1000}, {"2.5e-1", true, 0.25},
        {"440304198001010005", true, 440304198001010000.0}, {".5", true, 0.5}, {"5.", true, 5},
        {"", false, 0}, {"-", false, 0}, {".", false, 0}, {"1e", false, 0}, {"1e+", false, 0},
        {"12a", false, 0}, {"1,000", false, 0}, {" 1", false, 0}, {"1 ", false, 0}, {"0x10", false, 0},
        {"1e999", false, 0}, {"１２", false, 0},
    };
    for (const auto& k : cases) {
        // Starts at -1 so that a call claiming a number without writing one fails the comparison;
        // the value is checked only when a number is expected.
        double v = -1;
        EXPECT_EQ(ParseTypedNumber(QString::fromUtf8(k.text), &v), k.number) << k.text;
        if (k.number) {
            EXPECT_EQ(v, k.v) << k.text;
        }
    }
}

// Amounts as lists write them are numbers shown as written; near-misses stay text.
TEST(NumberText, WrittenAmountsAreNumbersShownAsWritten)
{
    // The text, then the number, its format and what that format shows.
    const struct { const char* text; double v; const char* code; const char* shown; } cases[] = {
        {"625", 625, "General", "625"}, {"1234.50", 1234.5, "0.00", "1234.50"},
        {"1,234.50", 1234.5, "#,##0.00", "1,234.50"}, {"2,500", 2500, "#,##0", "2,500"},
        {"-1,000.05", -1000.05, "#,##0.00", "-1,000.05"}, {"1,234,567", 1234567, "#,##0", "1,234,567"},
        {" 1,500 ", 1500, "#,##0", "1,500"}, {"\u3000" "7.0", 7, "0.0", "7.0"}, {"+3", 3, "General", "3"},
        {"1.5E3", 1500, "General", "1500"}, {".5", 0.5, "0.0", "0.5"},
    };
    // Written amounts, unlike typed text, lose surrounding spaces, the ideographic one included,
    // and keep their look: two written decimals give 0.00 and grouping commas give the #,##0
    // prefix, so 1,234.50 renders back as 1,234.50.
    for (const auto& k : cases) {
        double v = -1;
        NumberLook look;
        ASSERT_TRUE(ParseWrittenNumber(QString::fromUtf8(k.text), &v, &look)) << k.text;
        EXPECT_EQ(v, k.v) << k.text;
        EXPECT_EQ(NumberLookCode(look), QString::fromLatin1(k.code)) << k.text;
        EXPECT_EQ(NumberFormat::Render(v, NumberLookCode(look), false), QString::fromUtf8(k.shown)) << k.text;
    }
    // Grouping must be whole groups of three after one to three leading digits, so 1,50, ,500,
    // 1,2345 and 1234,567 fail, as do a space used as separator, a unit suffix and blank text.
    for (const char* text : {"1,50", ",500", "1,2345", "1,234.5,0", "1234,567", "1,.5", "1 000", "7元", "", " "}) {
        double v = -1;
        NumberLook look;
        EXPECT_FALSE(ParseWrittenNumber(QString::fromUtf8(text), &v, &look)) << text;
    }
}

// Built-in and custom number formats as a Chinese-locale spreadsheet displays them.
TEST(NumberText, FormatCodesRenderAsDisplayed)
{
    // Serial 43835 is 2020-01-05 and fractions are times of day, so 0.5625 is 13.5 hours,
    // 13时30分00秒, while the elapsed-hours code shows 1.5 days as 36:00:00. Serials 0, 60 and 61
    // show the 1900 date system's day zero and its 29 February 1900. #,##0, divides by a thousand,
    // so 1234567 gives 1,235, and -0.001 rounded to 0 shows no minus sign.
    const struct { double v; QString code; const char* text; } cases[] = {
        {3.14159, NumberFormat::BuiltInCode(2), "3.14"},
        {1234567, NumberFormat::BuiltInCode(3), "1,234,567"},
        {-1234.567, NumberFormat::BuiltInCode(4), "-1,234.57"},
        {0.256, NumberFormat::BuiltInCode(9), "26%"},
        {0.256, NumberFormat::BuiltInCode(10), "25.60%"},
        {12345, NumberFormat::BuiltInCode(11), "1.23E+04"},
        {43835, NumberFormat::BuiltInCode(14), "2020/1/5"},
        {43835.75, NumberFormat::BuiltInCode(22), "2020/1/5 18:00"},
        {43835, NumberFormat::BuiltInCode(31), "2020年1月5日"},
        {43835, NumberFormat::BuiltInCode(57), "2020年1月"},
        {43835, NumberFormat::BuiltInCode(58), "1月5日"},
        {0.5625, NumberFormat::BuiltInCode(33), "13时30分00秒"},
        {0.25, NumberFormat::BuiltInCode(34), "上午6时00分"},
        {0.75, NumberFormat::BuiltInCode(18), "6:00 PM"},
        {1.5, NumberFormat::BuiltInCode(46), "36:00:00"},
        {-5, NumberFormat::BuiltInCode(37), "(5)"},
        {440304198001010000.0, NumberFormat::BuiltInCode(1), "440304198001010000"},
        {440304198001010000.0, NumberFormat::BuiltInCode(49), "4.40304E+17"},
        {7, QStringLiteral("000"), "007"},
        {0.5, QStringLiteral("#.##"), ".5"},
        {1234567, QStringLiteral("#,##0,"), "1,235"},
        {-2, QStringLiteral("0.0;[Red]\\(0.0\\)"), "(2.0)"},
        {0, QStringLiteral("0;-0;\"零\""), "零"},
        {12, QStringLiteral("0\"元\""), "12元"},
        {12, QStringLiteral("[$¥-804]#,##0.00"), "¥12.00"},
        {43835, QStringLiteral("yyyy-mm-dd"), "2020-01-05"},
        {43835, QStringLiteral("[$-804]yyyy\"年\"m\"月\"d\"日\" aaaa"), "2020年1月5日 星期日"},
        {43835, QStringLiteral("d-mmm-yy"), "5-Jan-20"},
        {60, QStringLiteral("yyyy/m/d"), "1900/2/29"},
        {61, QStringLiteral("yyyy/m/d"), "1900/3/1"},
        {0, QStringLiteral("yyyy/m/d"), "1900/1/0"},
        {1.0 / 3, QStringLiteral("General"), "0.333333333"},
        {-0.001, QStringLiteral("0"), "0"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(NumberFormat::Render(k.v, k.code, false), QString::fromUtf8(k.text))
            << k.v << " with " << k.code.toStdString();
    // With true as the last argument, serial 0 is 1904/1/1, the start of the 1904 date system.
    EXPECT_EQ(NumberFormat::Render(0, QStringLiteral("yyyy/m/d"), true), QStringLiteral("1904/1/1"));
}
