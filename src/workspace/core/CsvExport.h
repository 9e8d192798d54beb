#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "workspace/core/ExportResult.h"

namespace workspace {

// The CSV files spreadsheet programs in Chinese offices open by double-click: GBK bytes, no
// byte-order mark, CR LF line ends, comma-separated. A field holding a comma, a quote or a line
// break is quoted with its quotes doubled; a field of more than 9 digits that is not the last of
// its line gets a tab in front, so that it stays text instead of becoming a rounded number.

// `path` with ".csv" appended unless it already ends so (any letter case).
QString WithCsvSuffix(const QString& path);

// One line's bytes, CR LF included, appended to `out`. A text with no GBK form makes it return
// false with `*badField` set to the field's index (the bytes appended so far are then unusable).
bool AppendCsvLine(QByteArray* out, const QStringList& fields, int* badField = nullptr);

// Writes one line per entry of `rows` to `path`. The file is written under a temporary name in
// the same folder and renamed at the end, so a cancelled or failed export leaves nothing under
// `path`. Refuses a text with no GBK form, naming its line and field. `progress` is called from
// the calling thread every few thousand lines; the rows must not change while it runs.
ExportResult WriteCsvFile(const QString& path, const std::vector<QStringList>& rows,
                          const ExportProgressFn& progress = {});

}  // namespace workspace
