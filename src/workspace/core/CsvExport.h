#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <vector>

#include "workspace/core/ExportResult.h"

namespace workspace {

// The CSV files spreadsheet programs in Chinese offices open by double-click: GBK bytes, no
// byte-order mark, CR LF line ends, comma-separated. A field holding a comma, a quote or a line
// break is quoted with its quotes doubled. A text a spreadsheet would change or run (see
// CsvFormOf) is written as a formula that gives back the text, ="061000", so that Excel, WPS and
// LibreOffice show exactly the grid's text.

// How one field is written.
enum class CsvFieldForm {
    Plain,    // as it is
    Formula,  // ="text", quotes in the text doubled
    Tab,      // a tab in front: inert, though the tab is then part of the cell
};

// An amount a spreadsheet keeps as the same number: an optional minus, a whole part of at most
// nine digits without a leading zero (its thousands may be set apart by commas), optionally a
// point and decimals, at most 15 digits in all, not minus zero: 500, -1.5, 1500.50, 1,234.50.
// A spreadsheet may show it in its own way (1500.5), never as another value.
bool IsPlainNumber(QStringView field);

// True when a spreadsheet opening the CSV file, with or without its detection of special
// numbers, in an English or a Chinese locale, may read the text as a number, a date, a time, a
// fraction, a percentage, an amount of money or a truth value (1/2, 3-2, 12E3, 5%, 12:30,
// 2024年1月5日, Jan 5, TRUE) rather than as the text itself: a digit with nothing but what such
// values are made of. A text with any other character (a name, 2组, 第2小学) stays text.
bool SpreadsheetReadsAsValue(QStringView field);

// Formula for every text a spreadsheet would change or run: a digit string it would spoil (more
// than 9 digits, or a leading zero: 440304198001010051, 061000, 007), a text it would read as a
// formula (a leading =, @, +, tab or CR, or a minus not followed by a plain number) and anything
// else it would read as a value (SpreadsheetReadsAsValue) but a plain number. Tab for such a
// text that a formula cannot hold (over 255 characters, or a line break in it). Plain otherwise:
// plain numbers stay numbers, names stay as they are.
CsvFieldForm CsvFormOf(QStringView field);

// `path` with ".csv" appended unless it already ends so (any letter case).
QString WithCsvSuffix(const QString& path);

// Builds CSV lines as GBK bytes at the end of `out`, field by field. A character with no GBK
// form stops it: Ok() turns false and BadField()/BadText()/BadChar() say where (the bytes are
// then unusable).
class CsvLineBuilder {
public:
    explicit CsvLineBuilder(QByteArray* out);
    // Leaves `out` holding exactly the bytes added.
    ~CsvLineBuilder();
    CsvLineBuilder(const CsvLineBuilder&) = delete;
    CsvLineBuilder& operator=(const CsvLineBuilder&) = delete;

    // One field in the form CsvFormOf gives it; `last` ends the line (no comma, CR LF instead).
    void Add(QStringView field, bool last);
    void Add(const QString& field, bool last) { Add(QStringView(field), last); }
    // A whole line at once: every field, the last one ending it (nothing for no fields).
    void AddLine(const QStringView* fields, qsizetype count);
    bool Ok() const { return m_badField < 0; }
    int BadField() const { return m_badField; }  // from 0, within its line
    QString BadText() const { return m_badText; }
    QString BadChar() const { return m_badChar; }

private:
    // Makes room for `bytes` more and returns where they go.
    char* Reserve(qsizetype bytes);
    void Grow(qsizetype need);
    // The field as CsvFormOf has it, quoted where it must be, written at `p`; returns the end, or
    // nullptr for a character with no GBK form (then BadText and BadChar say which).
    char* Encode(QStringView field, char* p);
    // The same, the long way.
    char* AddSlow(QStringView field, char* p);
    // Writes a quote `quoteCopies` times; returns the end or nullptr as AddSlow.
    char* AppendGbk(const char16_t* text, qsizetype size, int quoteCopies, char* p);
    void Refuse(QStringView field, qsizetype at);

    QByteArray* m_out;
    char* m_base = nullptr;  // `m_out`'s bytes, sized to its capacity
    qsizetype m_room = 0;    // how many of them there are
    qsizetype m_used;        // how many hold output
    int m_field = 0;
    int m_badField = -1;
    QString m_badText;
    QString m_badChar;
};

// One line's bytes, CR LF included, appended to `out` (nothing for no fields); false (with `*badField`) when a text has
// no GBK form.
bool AppendCsvLine(QByteArray* out, const QStringList& fields, int* badField = nullptr);

// Makes line `line` (from 0) of a file by adding its fields to `builder`; no field, no line.
using CsvLineFn = std::function<void(qint64 line, CsvLineBuilder& builder)>;

// Writes `lineCount` lines made by `makeLine` to `path`, through one buffer of about a megabyte
// that is written out and reused, so memory does not grow with the file. The file is written
// under a temporary name in the same folder and renamed at the end, so a cancelled or failed
// export leaves nothing under `path`. Refuses a text with no GBK form, naming its line and
// field. `progress` is called from the calling thread every few thousand lines.
ExportResult WriteCsvLines(const QString& path, qint64 lineCount, const CsvLineFn& makeLine,
                           const ExportProgressFn& progress = {});

// One line per entry of `rows` (see WriteCsvLines); the rows must not change while it runs.
ExportResult WriteCsvFile(const QString& path, const std::vector<QStringList>& rows,
                          const ExportProgressFn& progress = {});

// The message for a text with no GBK form at `line` and `field` (both from 1).
QString NoGbkFormText(qint64 line, int field, const QString& text, const QString& badChar);

}  // namespace workspace
