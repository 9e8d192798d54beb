#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

namespace office {

// The cells of one sheet read from a file, kept compact (a few million cells fit easily) and
// shown as text only when asked. Rows and columns count from 0 here.
class SheetCells {
public:
    enum class Kind : uint8_t { Blank, Number, Shared, String, Error };

    // The workbook's shared strings, which Kind::Shared cells refer to by index; the caller
    // has checked every index against them.
    void SetSharedStrings(QList<QString> strings) { m_shared = std::move(strings); }
    // A cell's own text (inline strings, formula results, errors): kept once, referred to by index.
    int AddString(const QString& text);

    // The format code of each cell style, by style index.
    void SetStyleFormats(QList<QString> codes) { m_styleFormats = std::move(codes); }
    void SetDate1904(bool on) { m_date1904 = on; }

    void AddNumber(int row, int col, double value, int style);
    void AddStringRef(int row, int col, int stringIndex, int style, Kind kind);
    void AddBlank(int row, int col, int style);
    qsizetype CellCount() const { return qsizetype(m_cells.size()); }
    void ReserveCells(qsizetype n) { m_cells.reserve(size_t(n)); }

    // Sorts cells by position once reading is done and finds the used range.
    void Finish();

    bool IsEmpty() const { return m_cells.empty(); }
    int FirstRow() const { return m_firstRow; }
    int FirstColumn() const { return m_firstCol; }
    int LastRow() const { return m_lastRow; }
    int LastColumn() const { return m_lastCol; }

    // The displayed text of the cell at (row, col), empty when there is none.
    QString DisplayText(int row, int col) const;

private:
    struct Cell {
        uint32_t row;
        uint16_t col;
        Kind kind;
        uint32_t style;
        union {
            double number;
            uint32_t string;
        };
    };

    void Add(const Cell& cell);
    const Cell* Find(int row, int col) const;

    std::vector<Cell> m_cells;
    QList<QString> m_shared;
    QList<QString> m_strings;
    QList<QString> m_styleFormats;
    bool m_date1904 = false;
    bool m_sorted = true;
    // Reads go row by row, cell by cell: the next lookup usually lands just after the last.
    mutable size_t m_lastFound = 0;
    int m_firstRow = 0, m_firstCol = 0, m_lastRow = -1, m_lastCol = -1;
};

}  // namespace office
