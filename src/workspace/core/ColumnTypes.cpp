/*
 * Holds the fixed lists that choice columns accept, looks up each data column's keyword in a map
 * keyed by type-table name, and turns a keyword into a ColumnRule. The lists are function-local
 * statics, so the pointers RuleFor hands out stay valid for the rest of the program. ColumnTypesOf
 * simply calls ColumnTypeOf for each column in turn.
 */
#include "workspace/core/ColumnTypes.h"

#include "db/Schema.h"

namespace workspace {

const QStringList& PovertyTypeChoices()
{
    // Built once, on the first call; this order is the order the drop-down shows.
    static const QStringList choices = {
        QStringLiteral("一建档立卡经济困难学生"), QStringLiteral("二家庭经济困难残疾学生"),
        QStringLiteral("三农村低保家庭学生"),     QStringLiteral("四农村特困救助供养学生"),
        QStringLiteral("五城镇低保家庭学生"),     QStringLiteral("六建档立卡家庭表外学生"),
        QStringLiteral("七大病(癌症)家庭学生"),
    };
    return choices;
}

const QStringList& GradeChoices()
{
    static const QStringList choices = {
        QStringLiteral("学前"),       QStringLiteral("小学一年级"), QStringLiteral("小学二年级"),
        QStringLiteral("小学三年级"), QStringLiteral("小学四年级"), QStringLiteral("小学五年级"),
        QStringLiteral("小学六年级"), QStringLiteral("初中一年级"), QStringLiteral("初中二年级"),
        QStringLiteral("初中三年级"), QStringLiteral("高一"),       QStringLiteral("高二"),
        QStringLiteral("高三"),       QStringLiteral("中职一"),     QStringLiteral("中职二"),
        QStringLiteral("中职三"),
    };
    return choices;
}

const QStringList& StageChoices()
{
    static const QStringList choices = {QStringLiteral("学前"), QStringLiteral("小学"), QStringLiteral("初中"),
                                        QStringLiteral("高中"), QStringLiteral("中职")};
    return choices;
}

QString ColumnTypeOf(const QMap<QString, QStringList>& columnTypeMap, const QString& table, int k)
{
    // Column numbers count from 1, so 0 or below gives the empty keyword.
    if (table.isEmpty() || k < 1)
        return QString();
    const auto it = columnTypeMap.constFind(db::TypeTableName(table));
    // With a list of 3 keywords, k = 3 reads at(2), and k = 4 gives the empty keyword.
    if (it == columnTypeMap.constEnd() || k > it->size())
        return QString();
    return it->at(k - 1);
}

QStringList ColumnTypesOf(const QMap<QString, QStringList>& columnTypeMap, const QString& table, int count)
{
    QStringList out;
    // A count of 0 or below gives an empty list.
    for (int k = 1; k <= count; ++k)
        out << ColumnTypeOf(columnTypeMap, table, k);
    return out;
}

ColumnRule RuleFor(const QString& keyword)
{
    if (keyword == db::keyword::Id)
        return {ColumnKind::IdNumber, nullptr};
    if (keyword == db::keyword::UniqueId)
        return {ColumnKind::UniqueIdNumber, nullptr};
    if (keyword == db::keyword::Required)
        return {ColumnKind::Required, nullptr};
    if (keyword == db::keyword::Grade)
        return {ColumnKind::Choice, &GradeChoices()};
    if (keyword == db::keyword::Stage)
        return {ColumnKind::Choice, &StageChoices()};
    if (keyword == db::keyword::PovertyType)
        return {ColumnKind::Choice, &PovertyTypeChoices()};
    // An unknown or empty keyword yields the default rule: Plain, with no choices.
    return {};
}

}  // namespace workspace
