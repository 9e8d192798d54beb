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

// Builds CSV lines as GBK bytes at the end of `out`, field by field. A character with no GBK
// form stops it: Ok() turns false and BadField()/BadChar() say where (the bytes are then unusable).
class CsvLineBuilder {
public:
    explicit CsvLineBuilder(QByteArray* out);
    // Leaves `out` holding exactly the bytes added.
    ~CsvLineBuilder();
    CsvLineBuilder(const CsvLineBuilder&) = delete;
    CsvLineBuilder& operator=(const CsvLineBuilder&) = delete;

    // One field; `last` ends the line (no comma, CR LF instead, no tab rule).
    void Add(const QString& field, bool last);
    bool Ok() const { return m_badField < 0; }
    int BadField() const { return m_badField; }  // from 0, within its line
    QString BadChar() const { return m_badChar; }

private:
    // Makes room for `bytes` more and returns where they go; the bytes written count once Used().
    char* Reserve(qsizetype bytes);
    bool AppendGbk(const QChar* text, qsizetype size, bool doubleQuotes, char** at);

    QByteArray* m_out;
    qsizetype m_used;  // bytes of `m_out` that hold output; the rest is room
    int m_field = 0;
    int m_badField = -1;
    QString m_badChar;
};

// One line's bytes, CR LF included, appended to `out` (nothing for no fields); false (with `*badField`) when a text has
// no GBK form.
bool AppendCsvLine(QByteArray* out, const QStringList& fields, int* badField = nullptr);

// Writes one line per entry of `rows` to `path` (an entry without fields writes nothing). The file is written under a temporary name in
// the same folder and renamed at the end, so a cancelled or failed export leaves nothing under
// `path`. Refuses a text with no GBK form, naming its line and field. `progress` is called from
// the calling thread every few thousand lines; the rows must not change while it runs.
ExportResult WriteCsvFile(const QString& path, const std::vector<QStringList>& rows,
                          const ExportProgressFn& progress = {});

// Writes bytes made with CsvLineBuilder to `path` the same way; `progress` counts bytes.
ExportResult WriteCsvBytes(const QString& path, const QByteArray& bytes, const ExportProgressFn& progress = {});

// The message for a text with no GBK form at `line` and `field` (both from 1).
QString NoGbkFormText(qint64 line, int field, const QString& text, const QString& badChar);

}  // namespace workspace
