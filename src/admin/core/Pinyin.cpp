#include "admin/core/Pinyin.h"

#include "platform/GbkText.h"

namespace admin {

namespace {

// First-level characters are ordered by pinyin, so each letter starts at an area-position
// code; I, U and V begin no syllable.
struct LetterStart {
    int start;
    char letter;
};

constexpr LetterStart kFirstLevel[] = {
    {1601, 'A'}, {1637, 'B'}, {1833, 'C'}, {2078, 'D'}, {2274, 'E'}, {2302, 'F'}, {2433, 'G'}, {2594, 'H'},
    {2787, 'J'}, {3106, 'K'}, {3212, 'L'}, {3472, 'M'}, {3635, 'N'}, {3722, 'O'}, {3730, 'P'}, {3858, 'Q'},
    {4027, 'R'}, {4086, 'S'}, {4390, 'T'}, {4558, 'W'}, {4684, 'X'}, {4925, 'Y'}, {5249, 'Z'},
};

constexpr int kFirstLevelLast = 5589;

bool IsLeadByte(unsigned char b)
{
    return b >= 0x81 && b <= 0xFE;
}

bool IsTrailByte(unsigned char b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// The initial of the GB2312 character (lead, trail), or 0 when it is none of the two levels.
char InitialOf(unsigned char lead, unsigned char trail)
{
    if (lead < 0xA1 || trail < 0xA1)
        return 0;
    const int q = (lead - 0xA0) * 100 + (trail - 0xA0);
    if (q >= kFirstLevel[0].start && q <= kFirstLevelLast) {
        char letter = kFirstLevel[0].letter;
        for (const LetterStart& s : kFirstLevel) {
            if (s.start > q)
                break;
            letter = s.letter;
        }
        return letter;
    }
    const int p = (lead - 0xD8) * 94 + (trail - 0xA1);
    if (p >= 0 && p < kSecondLevelCount)
        return kSecondLevelInitials[p];
    return 0;
}

}  // namespace

QByteArray PinyinInitials(QByteArrayView gbk)
{
    QByteArray out;
    out.reserve(gbk.size());
    qsizetype i = 0;
    while (i < gbk.size()) {
        const auto lead = static_cast<unsigned char>(gbk[i]);
        const bool pair =
            IsLeadByte(lead) && i + 1 < gbk.size() && IsTrailByte(static_cast<unsigned char>(gbk[i + 1]));
        if (!pair) {
            out.append(gbk[i]);
            ++i;
            continue;
        }
        const auto trail = static_cast<unsigned char>(gbk[i + 1]);
        if (const char initial = InitialOf(lead, trail))
            out.append(initial);
        else
            out.append(gbk.sliced(i, 2));
        i += 2;
    }
    return out;
}

QString LowerPinyinInitials(const QString& text)
{
    QString out;
    // Character by character, so that one without a GBK form stays as it is.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, n);
        const platform::GbkBytes bytes = platform::EncodeGbk(ch);
        const QByteArray initial = bytes.ok ? PinyinInitials(bytes.bytes) : QByteArray();
        // Only an ASCII result is a letter to lower: a character kept as its two GBK bytes may
        // have an ASCII letter's byte second (峃 is 8D 4E), which must stay as it is.
        if (initial.size() == 1 && static_cast<unsigned char>(initial.at(0)) < 0x80)
            out += QChar(QLatin1Char(initial.at(0))).toLower();
        else
            out += ch;
        i += n;
    }
    return out;
}

}  // namespace admin
