#include "platform/GbkText.h"

#include <QStringDecoder>
#include <QStringEncoder>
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

}  // namespace platform
