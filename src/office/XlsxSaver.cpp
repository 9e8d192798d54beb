/*
 * Writes WrittenSheet objects to an xlsx file through libxlsxwriter. Save walks each sheet row by
 * row: it sets row heights, merges the ranges starting on the row, then writes every cell up to
 * the widest of the row's data and the bordered blocks covering it. Each cell's format key
 * combines its flags, number look and border edges, and FormatCache builds one libxlsxwriter
 * format per distinct key and reuses it. Rows are swapped out of the sheets as they are written,
 * so the sheets lose their cells. When a sheet or cell fails the partial file is removed and the
 * error names it.
 */
#include "office/XlsxSaver.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <vector>
#include <cstdlib>
#include <xlsxwriter.h>

#include "office/CellNumber.h"
#include "office/WrittenSheet.h"

namespace office {

namespace {

// Each attribute is one bit below 128, so a number look multiplied by kAttributeKinds sits above
// them without overlap.
enum FormatBit : unsigned {
    kText = 1, kCenter = 2, kTitle = 4, kLeft = 8, kRight = 16, kTop = 32, kBottom = 64,
};

constexpr unsigned kAttributeKinds = 128;

// One libxlsxwriter format per combination of the few attributes cells use, a number's look
// (WrittenSheet::PackLook) above them.
class FormatCache {
public:
    // One slot per possible key, all null until first use; a key must stay below kAttributeKinds
    // times kLookKinds.
    explicit FormatCache(lxw_workbook* wb) : m_wb(wb), m_formats(kAttributeKinds * WrittenSheet::kLookKinds, nullptr) {}

    lxw_format* Get(unsigned key)
    {
        // Key 0 means no attributes and no look, so the cell gets the default format.
        if (key == 0)
            return nullptr;
        lxw_format*& f = m_formats[key];
        if (f)
            return f;
        f = workbook_add_format(m_wb);
        // Example: look 3 with centering is key 3*128+2 = 386; 386/128 gives look 3 and bit 2
        // gives centering.
        if (const unsigned look = key / kAttributeKinds)
            format_set_num_format(f, NumberLookCode(WrittenSheet::UnpackLook(uint8_t(look))).toLatin1().constData());
        if (key & kText)
            format_set_num_format_index(f, 49);  // "@"
        if (key & kCenter)
            format_set_align(f, LXW_ALIGN_CENTER);
        if (key & kTitle)
            format_set_font_size(f, 20);  // and not bold, which is the default
        if (key & kLeft)
            format_set_left(f, LXW_BORDER_THIN);
        if (key & kRight)
            format_set_right(f, LXW_BORDER_THIN);
        if (key & kTop)
            format_set_top(f, LXW_BORDER_THIN);
        if (key & kBottom)
            format_set_bottom(f, LXW_BORDER_THIN);
        return f;
    }

private:
    lxw_workbook* m_wb;
    std::vector<lxw_format*> m_formats;
};

unsigned CellKey(uint8_t flags, uint8_t look)
{
    // The look counts only for number cells, so text cells with the same flags share a format
    // whatever their look.
    unsigned key = (flags & WrittenSheet::IsNumber) ? look * kAttributeKinds : 0;
    if (flags & WrittenSheet::TextFormat)
        key |= kText;
    if (flags & WrittenSheet::Centered)
        key |= kCenter;
    if (flags & WrittenSheet::TitleFont)
        key |= kTitle;
    return key;
}

// The border edges of a cell from every bordered block that covers it.
unsigned BorderKey(const std::vector<const WrittenSheet::Block*>& blocks, int row, int col)
{
    unsigned key = 0;
    for (const WrittenSheet::Block* b : blocks) {
        // The caller passes only blocks covering the row, so only the column is tested. Example:
        // block rows 2 to 4, columns 1 to 3, no inside lines: (2,1) gets left and top, (3,2) gets
        // nothing.
        if (col < b->firstCol || col > b->lastCol)
            continue;
        if (col == b->firstCol || b->insideVertical)
            key |= kLeft;
        if (col == b->lastCol || b->insideVertical)
            key |= kRight;
        if (row == b->firstRow || b->insideHorizontal)
            key |= kTop;
        if (row == b->lastRow || b->insideHorizontal)
            key |= kBottom;
    }
    return key;
}

QString CellName(int row, int col)
{
    char buf[16];
    // Converts zero-based row and column to an A1-style name for error messages.
    lxw_rowcol_to_cell(buf, lxw_row_t(row), lxw_col_t(col));
    return QString::fromLatin1(buf);
}

}  // namespace

bool XlsxSaver::Save(const QString& path, std::vector<WrittenSheet>& sheets, int activeSheet, QString* error)
{
    auto fail = [&](const QString& reason) {
        *error = QStringLiteral("无法保存工作簿“%1”：%2").arg(path, reason);
        return false;
    };
    // The path in the local 8-bit encoding, as libxlsxwriter opens it.
    const QByteArray file = QFile::encodeName(path);
    // Each row goes out as soon as it is complete and is freed (constant memory), which spares
    // the workbook its shared string table and a copy of every cell: the sheets are written row
    // after row, each row with its height and the merged ranges that start on it. A range over
    // several rows would need rows written ahead; a workbook with one is kept whole instead.
    bool rowByRow = true;
    // One merge spanning rows in any sheet turns off constant memory for the whole workbook.
    for (const WrittenSheet& sheet : sheets)
        for (const WrittenSheet::Block& m : sheet.Merges())
            rowByRow = rowByRow && m.firstRow == m.lastRow;
    lxw_workbook_options options = {};
    options.constant_memory = rowByRow ? LXW_TRUE : LXW_FALSE;
    options.tmpdir = nullptr;
    options.use_zip64 = LXW_FALSE;  // exports stay far below 4 GB; some readers dislike zip64
    lxw_workbook* wb = workbook_new_opt(file.constData(), &options);
    if (!wb)
        return fail(QStringLiteral("无法创建工作簿（内存不足）"));
    FormatCache formats(wb);
    QString cellError;

    for (int s = 0; s < int(sheets.size()) && cellError.isEmpty(); ++s) {
        WrittenSheet& sheet = sheets[s];
        // libxlsxwriter gives null for a name it refuses, such as an invalid or duplicate one.
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.Name().toUtf8().constData());
        if (!ws) {
            cellError = QStringLiteral("工作表名“%1”无效").arg(sheet.Name());
            break;
        }
        // An activeSheet outside the range activates no sheet here.
        if (s == activeSheet)
            worksheet_activate(ws);
        std::vector<const WrittenSheet::Block*> merges;
        for (const WrittenSheet::Block& m : sheet.Merges())
            merges.push_back(&m);
        // Sorted by first row, stable for equal rows, so a single iterator can walk merges as rows
        // advance.
        std::stable_sort(merges.begin(), merges.end(), [](const WrittenSheet::Block* a, const WrittenSheet::Block* b) {
            return a->firstRow < b->firstRow;
        });
        auto merge = merges.cbegin();
        auto height = sheet.RowHeights().cbegin();

        // The last row is the furthest of data, border blocks, merge starts and row heights, so
        // rows with only a height, border or merge are still visited.
        int lastRow = sheet.RowCount() - 1;
        for (const WrittenSheet::Block& b : sheet.Borders())
            lastRow = std::max(lastRow, b.lastRow);
        if (!merges.empty())
            lastRow = std::max(lastRow, merges.back()->firstRow);
        if (!sheet.RowHeights().empty())
            lastRow = std::max(lastRow, sheet.RowHeights().crbegin()->first);
        std::vector<const WrittenSheet::Block*> rowBlocks;
        for (int row = 0; row <= lastRow && cellError.isEmpty(); ++row) {
            // Entries below the current row are passed over; only an exact match sets the height.
            for (; height != sheet.RowHeights().cend() && height->first <= row; ++height)
                if (height->first == row)
                    worksheet_set_row(ws, lxw_row_t(row), height->second, nullptr);
            for (; merge != merges.cend() && (*merge)->firstRow <= row; ++merge) {
                const WrittenSheet::Block& m = **merge;
                // Merges are written on their first row, before its cells, keeping output in row
                // order as constant memory requires.
                if (m.firstRow == row)
                    worksheet_merge_range(ws, m.firstRow, m.firstCol, m.lastRow, m.lastCol, "", nullptr);
            }
            rowBlocks.clear();
            // Collects the blocks covering this row and widens the row to their last column.
            int lastCol = -1;
            for (const WrittenSheet::Block& b : sheet.Borders()) {
                if (row >= b.firstRow && row <= b.lastRow) {
                    rowBlocks.push_back(&b);
                    lastCol = std::max(lastCol, b.lastCol);
                }
            }
            std::vector<WrittenSheet::Cell> cells;
            if (row < sheet.RowCount())
                cells.swap(sheet.Row(row));
            lastCol = std::max(lastCol, int(cells.size()) - 1);
            for (int col = 0; col <= lastCol; ++col) {
                const WrittenSheet::Cell* cell = col < int(cells.size()) ? &cells[col] : nullptr;
                const uint8_t flags = cell ? cell->flags : 0;
                // A column past the row's data but inside a border gets flags 0, so only border
                // bits enter its key.
                const unsigned key = CellKey(flags, cell ? cell->look : 0) | (rowBlocks.empty() ? 0 : BorderKey(rowBlocks, row, col));
                lxw_format* format = formats.Get(key);
                lxw_error rc = LXW_NO_ERROR;
                if (flags & WrittenSheet::HasValue) {
                    // The number travels as text; strtod gives 0 for text it cannot read.
                    if (flags & WrittenSheet::IsNumber)
                        rc = worksheet_write_number(ws, row, col, std::strtod(cell->text.c_str(), nullptr), format);
                    else
                        rc = worksheet_write_string(ws, row, col, cell->text.c_str(), format);
                } else if (format) {
                    rc = worksheet_write_blank(ws, row, col, format);
                }
                if (rc != LXW_NO_ERROR) {
                    cellError = QStringLiteral("工作表“%1”单元格 %2：%3")
                                    .arg(sheet.Name(), CellName(row, col), QString::fromUtf8(lxw_strerror(rc)));
                    break;
                }
            }
        }
    }
    if (!cellError.isEmpty()) {
        workbook_close(wb);  // frees the workbook; the half-written file is removed below
        QFile::remove(path);
        return fail(cellError);
    }
    // Closing writes the package to disk, so its failure is reported as the save's error.
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(rc)));
    return true;
}

}  // namespace office
