#include "workspace/core/IdNumber.h"

#include <QByteArray>

#include "platform/GbkText.h"

namespace workspace {

namespace {

constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
constexpr char kCheckCharacters[11] = {'1', '0', 'X', '9', '8', '7', '6', '5', '4', '3', '2'};

bool IsValidIdBytes(const QByteArray& bytes)
{
    if (bytes.size() != 18)
        return false;
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (static_cast<signed char>(bytes.at(i)) - 48) * kWeights[i];
    // Bytes of double-byte characters count as negative codes and can make the sum negative.
    if (sum < 0)
        return false;
    return bytes.at(17) == kCheckCharacters[sum % 11];
}

}  // namespace

QString UpperAscii(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return out;
}

bool IsValidIdNumber(const QString& text)
{
    // GBK gives one byte per ASCII character and two per other character, so most texts are
    // told apart by their length without encoding them.
    qsizetype gbkLength = 0;
    bool ascii = true;
    for (const QChar c : text) {
        const bool single = c.unicode() < 0x80;
        gbkLength += single ? 1 : 2;
        ascii = ascii && single;
    }
    if (gbkLength != 18)
        return false;
    if (ascii)
        return IsValidIdBytes(text.toLatin1());
    const platform::GbkBytes encoded = platform::EncodeGbk(text);
    return encoded.ok && IsValidIdBytes(encoded.bytes);
}

}  // namespace workspace
