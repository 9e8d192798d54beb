#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <vector>

namespace stats {

// Layout of the seven-category table: two fixed rows (categories, grades) and two fixed
// columns (township, school), then seven blocks of sixteen grade columns.
constexpr int kCategoryCount = 7;
constexpr int kGradeCount = 16;
constexpr int kCountColumns = kCategoryCount * kGradeCount;  // 112
constexpr int kFirstCountColumn = 2;
constexpr int kStatsColumns = kFirstCountColumn + kCountColumns;  // 114
constexpr int kFirstSchoolRow = 2;

// The category and the grade that statistics column `col` (2 to 113) counts.
QString CategoryOfColumn(int col);
QString GradeOfColumn(int col);

// Joins the four texts that identify one cell of the count. The separator has no GBK form, so
// it never comes from the database; a key of the table side holds it exactly three times, so
// a data row matches it only when all four of its texts are equal, each to each.
QString CountKey(const QString& town, const QString& school, const QString& grade, const QString& category);
QChar KeySeparator();

struct UnitName {
    QString town;
    QString school;
};

// The four texts of one main-grid row that the count looks at.
struct DataRow {
    QString town;
    QString school;
    QString grade;
    QString category;
};

// Everything the count needs, copied from both grids on the UI thread before the task starts.
struct CountInput {
    std::vector<UnitName> schools;  // statistics rows 2 … : columns 0 and 1
    QStringList grades;             // statistics row 1, columns 2 … 113
    QStringList categories;         // statistics row 0, columns 2 … 113
    std::vector<DataRow> rows;      // main-grid rows 1 …
};

struct CountResult {
    bool cancelled = false;
    // One number per school and count column, row by row: counts[s * 112 + (col - 2)].
    std::vector<int> counts;
};

// Counts how many data rows carry each school's township and name together with each
// column's grade and category, texts compared exactly. One pass over the rows with a hash;
// stops early, with `cancelled` set, once `cancel` turns true.
CountResult CountCategories(const CountInput& input, const std::atomic<bool>* cancel = nullptr);

// The cell text of a count: empty for zero.
QString CountText(int count);

// The seven category totals of each township, townships in the order they first appear.
struct TownshipTotals {
    QStringList towns;
    std::vector<std::array<int, kCategoryCount>> totals;
};

TownshipTotals TotalsByTownship(const std::vector<UnitName>& schools, const std::vector<int>& counts);

}  // namespace stats
