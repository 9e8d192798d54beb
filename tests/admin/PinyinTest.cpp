#include <QByteArray>
#include <gtest/gtest.h>

#include "admin/core/AccountPasswords.h"
#include "admin/core/Pinyin.h"

using namespace admin;

namespace {

QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(static_cast<char>(b));
    return out;
}

// The GB2312 character with area-position code q.
QByteArray AreaPosition(int q)
{
    return Bytes({0xA0 + q / 100, 0xA0 + q % 100});
}

}  // namespace

TEST(PinyinTest, InitialsOfGbkBytes)
{
    struct Case {
        const char* what;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"first code of A", AreaPosition(1601), "A"},
        {"last code of A", AreaPosition(1636), "A"},
        {"first code of B", AreaPosition(1637), "B"},
        {"last code of Y", AreaPosition(5248), "Y"},
        {"first code of Z", AreaPosition(5249), "Z"},
        {"last first-level code", AreaPosition(5589), "Z"},
        {"O has one row of its own", AreaPosition(3722) + AreaPosition(3729), "OO"},
        {"first second-level character", Bytes({0xD8, 0xA1}), "C"},
        {"last second-level character", Bytes({0xF7, 0xFE}), QByteArray(1, kSecondLevelInitials[3007])},
        {"ASCII kept", "ab 1-Z", "ab 1-Z"},
        {"full-width symbol kept", Bytes({0xA3, 0xC1}), Bytes({0xA3, 0xC1})},
        {"codes past the first level kept", AreaPosition(5590), AreaPosition(5590)},
        {"GBK character outside GB2312 kept", Bytes({0x81, 0x40}) + "x", Bytes({0x81, 0x40}) + "x"},
        // A GBK character whose second byte looks like a lead byte must not take the next
        // character's first byte with it.
        {"GBK character before a GB2312 one", Bytes({0x81, 0xB0}) + AreaPosition(1601),
         Bytes({0x81, 0xB0}) + "A"},
        {"lone lead byte at the end kept", "a" + Bytes({0xB0}), "a" + Bytes({0xB0})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PinyinInitials(c.in), c.out) << c.what;
}

TEST(PinyinTest, SecondLevelTable)
{
    const QByteArray table(kSecondLevelInitials);
    ASSERT_EQ(table.size(), kSecondLevelCount);
    EXPECT_EQ(table.left(16), QByteArray("CJWGNSPGCGNE[Y[B"));
    QByteArray second;
    for (int trail = 0xA1; trail <= 0xB0; ++trail)
        second += PinyinInitials(Bytes({0xD8, trail}));
    EXPECT_EQ(second, QByteArray("CJWGNSPGCGNE[Y[B"));
    for (char c : table)
        EXPECT_TRUE((c >= 'A' && c <= 'Z' && c != 'I' && c != 'U' && c != 'V') || c == '[') << c;
}

TEST(PinyinTest, LowerCaseInitialsOfText)
{
    EXPECT_EQ(LowerPinyinInitials(QStringLiteral("城关镇")), QStringLiteral("cgz"));
    EXPECT_EQ(LowerPinyinInitials(QStringLiteral("亍丨镇A1")), QStringLiteral("c[za1"));
    // No initial of its own (outside GB2312): kept; password prefixes read it as 米.
    EXPECT_EQ(LowerPinyinInitials(QStringLiteral("洣水")), QStringLiteral("洣s"));
    // Kept whole even when a GBK byte of theirs is an ASCII capital's (8D 4E, E9 46, 81 41, 81 5A).
    EXPECT_EQ(LowerPinyinInitials(QStringLiteral("峃口镇")), QStringLiteral("峃kz"));
    EXPECT_EQ(LowerPinyinInitials(QStringLiteral("镕城")), QStringLiteral("镕c"));
    EXPECT_EQ(LowerPinyinInitials(QStringLiteral("丄乑Z")), QStringLiteral("丄乑z"));
    EXPECT_EQ(LowerPinyinInitials(TownForPasswords(QStringLiteral("洣水"))), QStringLiteral("ms"));
    // Without a GBK form: kept as it is.
    EXPECT_EQ(LowerPinyinInitials(QStringLiteral("城\U0001F600")), QStringLiteral("c\U0001F600"));
}
