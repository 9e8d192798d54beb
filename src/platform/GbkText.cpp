#include "platform/GbkText.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <atomic>
#include <memory>

namespace platform {

QString CodecNameFor(const QString& mariadbCharset)
{
    const QString cs = mariadbCharset.trimmed().toLower();
    if (cs.isEmpty() || cs == QLatin1String("gbk"))
        return QStringLiteral("GBK");
    if (cs == QLatin1String("utf8") || cs == QLatin1String("utf8mb3") || cs == QLatin1String("utf8mb4"))
        return QStringLiteral("UTF-8");
    if (cs == QLatin1String("latin1"))
        return QStringLiteral("windows-1252");
    if (cs == QLatin1String("gb2312"))
        return QStringLiteral("GB2312");
    if (cs == QLatin1String("gb18030"))
        return QStringLiteral("GB18030");
    if (cs == QLatin1String("big5"))
        return QStringLiteral("Big5");
    return cs;
}

namespace {

// Finds the first character the codec cannot represent; encoding character by character is
// only done on the failure path.
void LocateBadChar(const QString& text, const QString& codec, GbkBytes& out)
{
    for (int i = 0; i < text.size();) {
        int len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString ch = text.mid(i, len);
        QStringEncoder enc(codec.toUtf8().constData(), QStringConverter::Flag::Stateless);
        const QByteArray b = enc.encode(ch);
        if (enc.hasError() || (ch != QLatin1String("?") && b == "?")) {
            out.badChar = ch;
            out.position = i;
            return;
        }
        i += len;
    }
}

// Opening an ICU converter costs far more than encoding a cell's text, and statements encode
// thousands of values: each thread keeps the encoder of the charset it used last. An encoder's
// error flag stays set once raised, so one that has failed is replaced. Encoders are made in
// place and never moved: the ICU converter keeps a pointer to its encoder's state.
struct CachedEncoder {
    QString charset;
    QString codec;
    std::unique_ptr<QStringEncoder> encoder;
};

CachedEncoder& EncoderFor(const QString& charset)
{
    thread_local CachedEncoder cached;
    if (!cached.encoder || cached.charset != charset || cached.encoder->hasError()) {
        cached.charset = charset;
        cached.codec = CodecNameFor(charset);
        cached.encoder.reset();
        cached.encoder = std::make_unique<QStringEncoder>(cached.codec.toUtf8().constData(),
                                                          QStringConverter::Flag::Stateless);
    }
    return cached;
}

}  // namespace

namespace {

// Appends the encoding of `text` to `out`; on failure `failure` (when given) says where.
bool AppendEncoded(QStringView text, const QString& charset, QByteArray& out, GbkBytes* failure)
{
    CachedEncoder& cached = EncoderFor(charset);
    QStringEncoder& enc = *cached.encoder;
    if (!enc.isValid()) {
        if (failure)
            failure->position = 0;
        return false;
    }
    const qsizetype at = out.size();
    const qsizetype n = text.size();
    // No charset a session uses needs more than four bytes for a UTF-16 unit.
    out.resize(at + 4 * n);
    char* to = out.data() + at;
    // Plain ASCII has the same bytes in every charset a client session can use.
    qsizetype i = 0;
    for (; i < n && text[i].unicode() < 0x80; ++i)
        to[i] = char(text[i].unicode());
    to = i < n ? enc.appendToBuffer(to + i, text.sliced(i)) : to + n;
    out.truncate(to - out.constData());
    if (!enc.hasError())
        return true;
    if (failure)
        LocateBadChar(text.toString(), cached.codec, *failure);
    return false;
}

}  // namespace

GbkBytes EncodeIn(const QString& text, const QString& charset)
{
    GbkBytes out;
    out.ok = AppendEncoded(text, charset, out.bytes, &out);
    return out;
}

bool EncodeAppend(QStringView text, const QString& charset, QByteArray& out, QString* badChar)
{
    GbkBytes failure;
    if (AppendEncoded(text, charset, out, badChar ? &failure : nullptr))
        return true;
    if (badChar)
        *badChar = failure.badChar;
    return false;
}

QString DecodeIn(const char* data, qsizetype size, const QString& charset)
{
    QStringDecoder dec(CodecNameFor(charset).toUtf8().constData(), QStringConverter::Flag::Stateless);
    return dec.decode(QByteArrayView(data, size));
}

GbkBytes EncodeGbk(const QString& text)
{
    return EncodeIn(text, QStringLiteral("gbk"));
}

QString DecodeGbk(const QByteArray& bytes)
{
    return DecodeGbk(bytes.constData(), bytes.size());
}

QString DecodeGbk(const char* data, qsizetype size)
{
    static thread_local QStringDecoder dec("GBK", QStringConverter::Flag::Stateless);
    return dec.decode(QByteArrayView(data, size));
}

namespace {

// The two-byte characters by lead byte 0x81-0xFE and trail byte 0x40-0xFE: 0 = not looked up
// yet, kFullDecoderOnly = leave the text to the full decoder (no single character, or none at
// all). Racing look-ups store the same value.
constexpr char16_t kFullDecoderOnly = 0xFFFF;  // a noncharacter: no GBK text decodes to it
std::array<std::atomic<char16_t>, 126 * 191> g_gbkPairs{};

Q_NEVER_INLINE char16_t LookUpPair(uchar lead, uchar trail, size_t at)
{
    const char bytes[2] = {char(lead), char(trail)};
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes, 2));
    char16_t unit = kFullDecoderOnly;
    if (!decoder.hasError() && text.size() == 1 && !text.front().isSurrogate() &&
        text.front() != QChar::ReplacementCharacter && text.front().unicode() != kFullDecoderOnly)
        unit = text.front().unicode();
    g_gbkPairs[at].store(unit, std::memory_order_relaxed);
    return unit;
}

}  // namespace

char16_t* DecodeGbkQuick(QByteArrayView raw, char16_t* out)
{
    const uchar* b = reinterpret_cast<const uchar*>(raw.data());
    const uchar* const end = b + raw.size();
    while (b < end) {
        const uchar lead = *b;
        if (lead < 0x80) {
            *out++ = lead;
            ++b;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF || end - b < 2 || b[1] < 0x40 || b[1] == 0x7F || b[1] == 0xFF)
            return nullptr;
        const size_t at = size_t(lead - 0x81) * 191 + size_t(b[1] - 0x40);
        char16_t unit = g_gbkPairs[at].load(std::memory_order_relaxed);
        if (!unit)
            unit = LookUpPair(lead, b[1], at);
        if (unit == kFullDecoderOnly)
            return nullptr;
        *out++ = unit;
        b += 2;
    }
    return out;
}

}  // namespace platform
