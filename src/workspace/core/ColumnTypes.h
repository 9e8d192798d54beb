#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace workspace {

// The values a choice column accepts, in the order its drop-down list offers them.
const QStringList& PovertyTypeChoices();
const QStringList& GradeChoices();
const QStringList& StageChoices();

// The keyword of data column `k` (from 1) of `table`, looked up in `columnTypeMap` under the
// table's type-table name. No table, a table without an entry, or a column beyond its list
// gives the empty keyword, which checks nothing.
QString ColumnTypeOf(const QMap<QString, QStringList>& columnTypeMap, const QString& table, int k);

// The keywords of data columns 1 to `count` of `table`, in order (empty where unknown).
QStringList ColumnTypesOf(const QMap<QString, QStringList>& columnTypeMap, const QString& table, int count);

// What a keyword asks of a column's cells. Keywords are compared exactly; anything unknown is
// free text.
enum class ColumnKind { Plain, IdNumber, UniqueIdNumber, Required, Choice };

struct ColumnRule {
    ColumnKind kind = ColumnKind::Plain;
    const QStringList* choices = nullptr;  // for Choice

    bool IsIdNumber() const { return kind == ColumnKind::IdNumber || kind == ColumnKind::UniqueIdNumber; }
};

ColumnRule RuleFor(const QString& keyword);

}  // namespace workspace
