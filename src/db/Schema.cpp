/*
 * Builds the names the schema stores. A typed header is cleaned by turning ASCII parentheses
 * full-width and dropping spaces, a data table's name is kTablePrefix before that cleaned name,
 * and its type table's name adds kTypeTableSuffix.
 */
#include "db/Schema.h"

namespace db {

QString CleanHeaderName(const QString& typed)
{
    QString name = typed;
    name.replace(u'(', u'（');
    name.replace(u')', u'）');
    name.remove(u' ');
    return name;
}

QString ComposeTableName(const QString& typed)
{
    return kTablePrefix + CleanHeaderName(typed);
}

QString TypeTableName(const QString& table)
{
    return table + kTypeTableSuffix;
}

const QStringList& ColumnTypeKeywords()
{
    // Built once, on first call; callers take the first entry as a new column's type.
    static const QStringList keywords = {keyword::Text,  keyword::UniqueId, keyword::Id,
                                         keyword::Stage, keyword::Grade,    keyword::Number,
                                         keyword::Required, keyword::PovertyType};
    return keywords;
}

}  // namespace db
