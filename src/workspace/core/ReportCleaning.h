#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace workspace {

// The rows a report sends: row i stands for grid row i + 1, entry j for grid column j + 1
// (township, school, then the data columns).
using ReportRows = std::vector<QStringList>;

// The text without ASCII spaces, CR, LF, double and single quotes, backslashes and the
// private-use character U+E073 (GBK 0xABB6). Whole characters go; full-width spaces stay.
QString CleanReportText(const QString& text);

// What CleanReportText would do to `text`, told without building the cleaned text.
struct CleaningNeed {
    bool changes = false;  // some character would be removed
    bool empty = true;     // nothing would be left
};
CleaningNeed CleaningNeedOf(QStringView text);

// A row needs at least this many filled cells (township and school count) to be reported.
constexpr int kMinFilledCells = 3;

// Cleans every cell of `rows` in place and removes the rows with too few filled cells.
// Returns the indexes of the removed rows, ascending, as they were before the removal.
std::vector<int> CleanReportRows(ReportRows& rows);

// The first character of `text` that has no GBK form (and so cannot reach the database
// intact), or an empty text when there is none.
QString FirstCharWithoutGbkForm(QStringView text);

}  // namespace workspace
