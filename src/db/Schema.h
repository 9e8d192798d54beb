#pragma once

#include <QString>
#include <QStringList>

namespace db {

// ASCII parentheses become full-width ones and every space goes, as names are stored.
QString CleanHeaderName(const QString& typed);
// "表_" followed by the cleaned name.
QString ComposeTableName(const QString& typed);
// The type table of a data table: its name followed by "info".
QString TypeTableName(const QString& table);

// The column-type keywords, in the order lists offer them; the first is every new column's.
const QStringList& ColumnTypeKeywords();

namespace keyword {
inline const QString Text = QStringLiteral("文本类型");
inline const QString UniqueId = QStringLiteral("身份证不重复");
inline const QString Id = QStringLiteral("身份证");
inline const QString Stage = QStringLiteral("学段");
inline const QString Grade = QStringLiteral("年级");
inline const QString Number = QStringLiteral("数值");
inline const QString Required = QStringLiteral("非空");
inline const QString PovertyType = QStringLiteral("贫困类型");
}  // namespace keyword

// Fixed names of the schema.
inline const QString kTablePrefix = QStringLiteral("表_");
inline const QString kTypeTableSuffix = QStringLiteral("info");
inline const QString kRegistryTable = QStringLiteral("全县建档立卡扶贫库");
inline const QString kTownColumn = QStringLiteral("乡镇");
inline const QString kSchoolColumn = QStringLiteral("学校");

}  // namespace db
