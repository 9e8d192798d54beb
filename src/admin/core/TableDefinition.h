#pragma once

#include <QString>
#include <QStringList>

namespace db {
class Session;
class SqlText;
}  // namespace db

namespace admin {

// A data table as the administrator defined it: the composed table name, the cleaned header
// names and their type keywords, position by position.
struct TableDefinition {
    QString table;
    QStringList headers;
    QStringList types;
};

// What the dialog's fields hold, cleaned and checked before anything is sent: `error` is the
// message to show when the definition cannot be used.
struct DefinitionCheck {
    bool ok = false;
    QString error;
    TableDefinition definition;
};

// Cleans the typed name and headers ("(" and ")" to full width, spaces removed) and refuses an
// empty name, an empty header (numbered from 1), a header that is 乡镇 or 学校 or digits only,
// and a name or header that an unquoted identifier may not hold. Types are taken unchanged.
DefinitionCheck CheckDefinition(const QString& typedName, const QStringList& typedHeaders,
                                const QStringList& types);

// Why `header` (already cleaned) cannot be a column of a data table, or an empty text.
QString CheckHeaderName(const QString& header);

// The statements of a new table, in the order they run.
db::SqlText CreateDataTableStatement(const db::Session& session, const TableDefinition& def);
db::SqlText CreateTypeTableStatement(const db::Session& session, const TableDefinition& def);
db::SqlText InsertTypesStatement(const db::Session& session, const TableDefinition& def);
db::SqlText ListTableStatement(const db::Session& session, const QString& table);

// One "update %s  set %s='%s';" per column, joined into one text for a multi-statement query.
db::SqlText RetypeStatement(const db::Session& session, const QString& table, const QStringList& headers,
                            const QStringList& types);

}  // namespace admin
