#pragma once

#include <QByteArray>
#include <QString>
#include <initializer_list>

namespace db {

class Session;

// Why a name cannot be used as an unquoted identifier, or an empty text when it can. Names of
// digits only pass: the server itself refuses them with its own message.
QString CheckIdentifier(const QString& name);

// A statement built in the session's charset, piece by piece: the program's fixed text,
// checked identifiers and escaped values. The first piece that cannot be used (a character
// without a form in the charset, a name with a special symbol) makes the text fail; it is then
// never sent, and Error() says why.
class SqlText {
public:
    explicit SqlText(const Session& session);

    SqlText& Fixed(const QString& text);
    // A table or column name, checked and quoted (`name`).
    SqlText& Ident(const QString& name);
    // A value, escaped; the quotes around it belong to the fixed text.
    SqlText& Value(const QString& value);
    SqlText& Number(qint64 n);
    // Another piece built on the same session; its failure becomes this text's failure.
    SqlText& Append(const SqlText& piece);
    // `length` bytes of `piece` from byte `from` on (whole values and fixed text, as the caller
    // measured them while building it).
    SqlText& Append(const SqlText& piece, qsizetype from, qsizetype length);

    bool Ok() const { return m_error.isEmpty(); }
    QString Error() const { return m_error; }
    const QByteArray& Bytes() const { return m_bytes; }
    void Reserve(qsizetype bytes) { m_bytes.reserve(bytes); }

private:
    bool Encode(const QString& text, QByteArray& out, const QString& where);

    const Session& m_session;
    QByteArray m_bytes;
    QString m_error;
};

// One argument of Format: a name, a value or a number.
struct SqlArg {
    enum Kind { Identifier, Text, Integer };
    Kind kind;
    QString text;
    qint64 number = 0;

    static SqlArg Ident(const QString& name) { return {Identifier, name, 0}; }
    static SqlArg Value(const QString& value) { return {Text, value, 0}; }
    static SqlArg Int(qint64 n) { return {Integer, QString(), n}; }
};

// Fills the %s and %d of `format` with `args` in order, as the program's statement formats
// are written ("SELECT * FROM %s where 乡镇='%s' and 学校='%s'").
SqlText Format(const Session& session, const QString& format, std::initializer_list<SqlArg> args);

}  // namespace db
