#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Result of encoding a text to GBK. When a character has no GBK form, `ok` is false and
// `badChar`/`position` tell which one; `bytes` is then incomplete and must not be used.
struct GbkBytes {
    QByteArray bytes;
    bool ok = true;
    QString badChar;
    int position = -1;
};

GbkBytes EncodeGbk(const QString& text);
QString DecodeGbk(const QByteArray& bytes);
QString DecodeGbk(const char* data, qsizetype size);
// Decodes GBK `raw` into `out`, which has room for raw.size() units, through a table of the
// two-byte codes filled from the full decoder on first sight: for the millions of short values
// of a summary or the registry, one call of the full decoder per value costs more than reading
// them. Returns the end of what it wrote, or nullptr for bytes that only the full decoder should
// read (a lone or malformed lead byte, a code without a single character); `out` then holds
// part of the text. Safe from any thread.
char16_t* DecodeGbkQuick(QByteArrayView raw, char16_t* out);

// Encoding and decoding in any charset that MariaDB names ("gbk", "utf8mb4", "latin1" ...).
GbkBytes EncodeIn(const QString& text, const QString& charset);
// Appends the encoding of `text` to `out`, without a buffer of its own in between (statements
// encode a hundred thousand values). On a character without a form in the charset it returns
// false, with that character in `badChar`, and `out` holds some of the text.
bool EncodeAppend(QStringView text, const QString& charset, QByteArray& out, QString* badChar = nullptr);
QString DecodeIn(const char* data, qsizetype size, const QString& charset);

// The ICU/Qt name of a MariaDB charset.
QString CodecNameFor(const QString& mariadbCharset);

}  // namespace platform
