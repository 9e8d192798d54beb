/*
 * Builds SQL statements as bytes in the session's charset, each builder call appending fixed text,
 * a checked identifier, an escaped value or a number to one buffer. The first failing piece stores
 * its message, after which every call returns at once, so a chain runs unchecked and the caller
 * tests Ok() once. Format maps a statement format's %s and %d onto those calls by argument kind.
 */
#include "db/SqlText.h"

#include "db/Session.h"
#include "platform/GbkText.h"

namespace db {

// Accepts ASCII letters, digits, $ and _, and any UTF-16 unit from 0x80 up that is not a
// surrogate. For "a-b", '-' (0x2D) fails both tests, while "é" (0xE9) passes. A backquote fails,
// which Ident relies on.
QString CheckIdentifier(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("名称不能为空.");
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const char16_t u = c.unicode();
        const bool ascii = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z')
                           || (u >= u'A' && u <= u'Z') || u == u'$' || u == u'_';
        // MySQL takes U+0080 to U+FFFF in unquoted names, but no characters beyond that.
        const bool extended = u >= 0x80 && !c.isSurrogate();
        if (!ascii && !extended) {
            // A surrogate is shown with the unit after it, so the character appears whole.
            const QString symbol = c.isSurrogate() && i + 1 < name.size() ? name.mid(i, 2) : QString(c);
            const QString shown = c.isSpace() ? QStringLiteral("空格") : symbol;
            return QStringLiteral("名称\"%1\"不能包含特殊符号\"%2\".").arg(name, shown);
        }
    }
    return QString();
}

namespace {

QString UnencodableText(const QString& where, const QString& badChar, const QString& charset)
{
    return QStringLiteral("\"%1\"中的字符\"%2\"无法保存到数据库(字符集%3不含此字符),请改用其他字符.")
        .arg(where, badChar, charset);
}

}  // namespace

SqlText::SqlText(const Session& session) : m_session(session) {}

bool SqlText::Encode(const QString& text, QByteArray& out, const QString& where)
{
    if (!m_error.isEmpty())
        return false;
    platform::GbkBytes enc = platform::EncodeIn(text, m_session.Charset());
    if (!enc.ok) {
        m_error = UnencodableText(where, enc.badChar, m_session.Charset());
        return false;
    }
    out = std::move(enc.bytes);
    return true;
}

SqlText& SqlText::Fixed(const QString& text)
{
    if (!m_error.isEmpty())
        return *this;
    // The program's fixed pieces are mostly short ASCII, the same in every client charset.
    const qsizetype at = m_bytes.size();
    // Writes each UTF-16 unit as one byte. If any unit is 0x80 or above, those bytes are cut off
    // again and the whole piece goes through the charset encoder, whose error names the piece
    // itself.
    m_bytes.resize(at + text.size());
    char* to = m_bytes.data() + at;
    bool ascii = true;
    for (const QChar c : text) {
        ascii = ascii && c.unicode() < 0x80;
        *to++ = static_cast<char>(c.unicode());
    }
    if (ascii)
        return *this;
    m_bytes.truncate(at);
    QByteArray bytes;
    if (Encode(text, bytes, text))
        m_bytes += bytes;
    return *this;
}

SqlText& SqlText::Ident(const QString& name)
{
    if (!m_error.isEmpty())
        return *this;
    const QString why = CheckIdentifier(name);
    if (!why.isEmpty()) {
        m_error = why;
        return *this;
    }
    // Quoted, so that a header may be any word a server reserves (MySQL 8 reserves RANK, ROWS,
    // GROUPS, WINDOW, …); CheckIdentifier lets no backquote through.
    QByteArray bytes;
    if (Encode(name, bytes, name)) {
        m_bytes += '`';
        m_bytes += bytes;
        m_bytes += '`';
    }
    return *this;
}

SqlText& SqlText::Value(const QString& value)
{
    if (!m_error.isEmpty())
        return *this;
    // Encoded into a buffer kept per thread, then escaped straight into the statement: a
    // report's statement holds a hundred thousand values.
    thread_local QByteArray encoded;
    encoded.resize(0);  // keeps its room
    QString bad;
    // Encoding is checked before the connection, and its error quotes the whole value.
    if (!platform::EncodeAppend(value, m_session.Charset(), encoded, &bad)) {
        m_error = UnencodableText(value, bad, m_session.Charset());
        return *this;
    }
    if (!m_session.Handle()) {
        m_error = QStringLiteral("数据库未连接.");
        return *this;
    }
    m_session.EscapeAppend(encoded, m_bytes);
    return *this;
}

SqlText& SqlText::Number(qint64 n)
{
    // Plain decimal digits with no quotes, so -42 becomes "-42".
    if (m_error.isEmpty())
        m_bytes += QByteArray::number(n);
    return *this;
}

SqlText& SqlText::Append(const SqlText& piece)
{
    if (!m_error.isEmpty())
        return *this;
    // A failed piece passes on its message and none of its bytes.
    if (!piece.Ok())
        m_error = piece.Error();
    else
        m_bytes += piece.Bytes();
    return *this;
}

SqlText& SqlText::Append(const SqlText& piece, qsizetype from, qsizetype length)
{
    if (!m_error.isEmpty())
        return *this;
    if (!piece.Ok())
        m_error = piece.Error();
    else
        m_bytes += QByteArrayView(piece.Bytes()).sliced(from, length);
    return *this;
}

SqlText Format(const Session& session, const QString& format, std::initializer_list<SqlArg> args)
{
    SqlText text(session);
    const SqlArg* arg = args.begin();
    qsizetype from = 0;
    // Only a % followed by s or d is a placeholder. With "x='%s' and %d" and Value("a"), Int(3):
    // Fixed "x='", Value a, Fixed "' and ", Number 3, then the empty tail. A placeholder without
    // an argument stays literal, and extra arguments are ignored.
    for (qsizetype i = 0; i + 1 < format.size(); ++i) {
        if (format.at(i) != u'%' || (format.at(i + 1) != u's' && format.at(i + 1) != u'd'))
            continue;
        text.Fixed(format.mid(from, i - from));
        if (arg == args.end()) {
            text.Fixed(format.mid(i, 2));
        } else {
            switch (arg->kind) {
            case SqlArg::Identifier: text.Ident(arg->text); break;
            case SqlArg::Text: text.Value(arg->text); break;
            case SqlArg::Integer: text.Number(arg->number); break;
            }
            ++arg;
        }
        from = i + 2;
        ++i;
    }
    text.Fixed(format.mid(from));
    return text;
}

}  // namespace db
