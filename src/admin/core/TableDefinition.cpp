/*
 * Turns what the administrator typed into a checked TableDefinition and builds the SQL texts for a
 * new data table. The data table gets id, 乡镇 and 学校 plus one text column per header, and the type
 * table one column per header. One statement writes each header's type keyword into the type
 * table, and another lists the table in tablename. CheckDefinition runs first, and the builders
 * take its definition as it is.
 */
#include "admin/core/TableDefinition.h"

#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"

namespace admin {

namespace {

bool AllDigits(const QString& text)
{
    // Only ASCII 0-9 count; an empty text is not "all digits", so an empty header is left to
    // CheckIdentifier.
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return !text.isEmpty();
}

}  // namespace

QString CheckHeaderName(const QString& header)
{
    // Every data table already has these two fixed columns, so a header of either name would
    // repeat one.
    if (header == db::kTownColumn || header == db::kSchoolColumn)
        return QStringLiteral("表头不能是\"%1\".").arg(header);
    // The server refuses such a column with a bare syntax error.
    if (AllDigits(header))
        return QStringLiteral("表头\"%1\"不能是纯数字.").arg(header);
    // Empty when the header passes every check.
    return db::CheckIdentifier(header);
}

DefinitionCheck CheckDefinition(const QString& typedName, const QStringList& typedHeaders, const QStringList& types)
{
    DefinitionCheck check;
    // The name is cleaned here only to test for emptiness; the table name itself comes from
    // ComposeTableName on the raw text.
    const QString name = db::CleanHeaderName(typedName);
    if (name.isEmpty()) {
        check.error = QStringLiteral("创建的表名不能为空.");
        return check;
    }
    // Raw headers are tested for emptiness before cleaning; a header that cleaning empties is
    // judged later by CheckHeaderName.
    for (int i = 0; i < typedHeaders.size(); ++i) {
        if (typedHeaders.at(i).isEmpty()) {
            // Numbered from 1: an empty third header gives "3列表头不能为空.".
            check.error = QStringLiteral("%1列表头不能为空.").arg(i + 1);
            return check;
        }
    }
    TableDefinition& def = check.definition;
    def.table = db::ComposeTableName(typedName);
    // The prefix makes a name of digits only a valid identifier, so only symbols are refused.
    check.error = db::CheckIdentifier(def.table);
    if (!check.error.isEmpty())
        return check;
    // The first failing header stops the check; ok stays false.
    for (const QString& typed : typedHeaders) {
        const QString header = db::CleanHeaderName(typed);
        check.error = CheckHeaderName(header);
        if (!check.error.isEmpty())
            return check;
        def.headers << header;
    }
    def.types = types;
    // Types are padded with Text and cut to the headers' count: 3 headers with 1 type give [type,
    // Text, Text], and 2 headers with 4 types keep the first 2.
    while (def.types.size() < def.headers.size())
        def.types << db::keyword::Text;
    def.types = def.types.mid(0, def.headers.size());
    check.ok = true;
    return check;
}

db::SqlText CreateDataTableStatement(const db::Session& session, const TableDefinition& def)
{
    // The township and school columns come before the headers; each header adds a text column with
    // a trailing comma, which the key clause then follows.
    db::SqlText sql = db::Format(session, QStringLiteral("CREATE TABLE %s (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,"),
                                 {db::SqlArg::Ident(def.table)});
    for (const QString& header : def.headers)
        sql.Append(db::Format(session, QStringLiteral("%s  text,"), {db::SqlArg::Ident(header)}));
    // Reports delete and read a school's rows by township and school: without the index each
    // of them scans the table, and two schools' reports lock each other's rows.
    sql.Fixed(QStringLiteral("PRIMARY KEY ( id ),KEY town_school (乡镇(50),学校(50)));"));
    return sql;
}

db::SqlText CreateTypeTableStatement(const db::Session& session, const TableDefinition& def)
{
    db::SqlText sql = db::Format(session, QStringLiteral("CREATE TABLE %s ("),
                                 {db::SqlArg::Ident(db::TypeTableName(def.table))});
    // A hidden key where the server has invisible columns (MariaDB 10.3.3, MySQL 8.0.23 on; both
    // run /*!80023 … */): MySQL's sql_require_primary_key refuses a table without one, and
    // "SELECT *" and the inserts below do not see it.
    sql.Fixed(QStringLiteral("/*!80023 row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY, */"));
    for (int i = 0; i < def.headers.size(); ++i) {
        const bool last = i + 1 == def.headers.size();
        // The last column gets no comma because the closing ")" follows it.
        sql.Append(db::Format(session, last ? QStringLiteral("%s text") : QStringLiteral("%s text,"),
                              {db::SqlArg::Ident(def.headers.at(i))}));
    }
    sql.Fixed(QStringLiteral(");"));
    return sql;
}

// Writes one row into the type table, with the column names in header order and then their type
// keywords in the same order; types.value(i) gives an empty text where types is shorter.
db::SqlText InsertTypesStatement(const db::Session& session, const TableDefinition& def)
{
    db::SqlText sql = db::Format(session, QStringLiteral("INSERT INTO %s("),
                                 {db::SqlArg::Ident(db::TypeTableName(def.table))});
    const int n = int(def.headers.size());
    for (int i = 0; i < n; ++i)
        sql.Append(db::Format(session, i + 1 < n ? QStringLiteral("%s,") : QStringLiteral("%s"),
                              {db::SqlArg::Ident(def.headers.at(i))}));
    sql.Fixed(QStringLiteral(") VALUE("));
    for (int i = 0; i < n; ++i)
        sql.Append(db::Format(session, i + 1 < n ? QStringLiteral("'%s',") : QStringLiteral("'%s'"),
                              {db::SqlArg::Value(def.types.value(i))}));
    sql.Fixed(QStringLiteral(");"));
    return sql;
}

db::SqlText ListTableStatement(const db::Session& session, const QString& table)
{
    // RestoreFromBin runs this text too, to list a restored table again.
    return db::Format(session, QStringLiteral("INSERT INTO tablename(Name)  VALUE('%s');"), {db::SqlArg::Value(table)});
}

db::SqlText RetypeStatement(const db::Session& session, const QString& table, const QStringList& headers,
                            const QStringList& types)
{
    db::SqlText sql(session);
    const QString typeTable = db::TypeTableName(table);
    // No WHERE: each update sets that column in every row of the type table.
    for (int i = 0; i < headers.size(); ++i)
        sql.Append(db::Format(session, QStringLiteral("update %s  set %s='%s';"),
                              {db::SqlArg::Ident(typeTable), db::SqlArg::Ident(headers.at(i)),
                               db::SqlArg::Value(types.value(i))}));
    return sql;
}

}  // namespace admin
