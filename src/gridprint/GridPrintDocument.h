#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "gridprint/GridPrintSource.h"
#include "platform/Prompter.h"

class QPrinter;

namespace grid {

// The page set-up last used for `table` (a print job's name); the defaults when there is none.
platform::PrintDocument::Setup RememberedPrintSetup(const QString& table);
void RememberPrintSetup(const QString& table, const platform::PrintDocument::Setup& setup);
// The file the set-ups are kept in between runs; without one they last for the run.
void SetPrintSetupFile(const QString& path);

// Printing more pages than this asks first.
constexpr int kAskAbovePages = 50;

// A grid printed as a table. Every page has a header with the window's caption and a footer
// with the page number and the date; the fixed rows repeat at the top of every page and the
// fixed columns (and the columns after them that the set-up repeats) at the left. Fitted to the
// width, the whole width is scaled onto the paper; otherwise the grid prints at its screen
// size and its columns are split over pages across, which print before the next rows do.
// A column is widened on paper to its widest text; a text still too wide for its cell is
// printed smaller rather than cut. Cells are read when their page is drawn, so that a preview
// costs what it shows; the grid's shape (its rows, columns and sizes) is read when the pages are
// laid out.
class GridPrintDocument : public platform::PrintDocument {
public:
    // `table` names the set-up to use and remember; empty: the defaults, not remembered.
    GridPrintDocument(GridPrintSource& grid, const QString& table);

    Setup PageSetup() const override { return m_setup; }
    void SetPageSetup(const Setup& setup) override;
    int Layout(const QPrinter& printer) override;
    void PaintPage(QPainter& painter, int page, const QRect& paper) override;
    bool Print(QPrinter& printer) override;

    // Prints every page at once, with no question and no progress; the page count, or 0 when
    // the job failed.
    int PrintAll(QPrinter& printer);
    int PageCount() const { return int(m_firstRows.size() * m_slices.size()); }

    // The size the data cells' text prints at under the last layout, in points.
    double TextPoints() const override { return m_textPoints; }
    // The titles (row 0) of the columns after the fixed ones.
    QStringList ColumnTitles() const override;
    // Through the name column ("姓名") when one of the first few is, else the first column.
    int DefaultRepeatColumns() const override;

private:
    struct Slice {
        int first;  // columns [first, end) of the grid
        int end;
    };
    void MeasureTexts();
    void PaintCell(QPainter& painter, int row, int col, QRect r);
    bool Abandon(QPrinter& printer, QPainter& painter);
    // Mends the text of a PDF file just printed (MendPdfTextLayer); true when there was none.
    bool MendTextLayer(const QPrinter& printer) const;

    GridPrintSource* m_grid;
    std::shared_ptr<const bool> m_alive;  // false once m_grid is gone
    GridPrintShape m_shape;               // the grid's shape as of the last layout
    GridPrintCell m_cell;                 // the cell being printed, its texts' storage reused
    QString m_table;
    Setup m_setup;
    std::function<void()> m_breather;  // called between the rows of a page while printing

    // The layout.
    QFont m_font;
    QFont m_boldFont;
    QFont m_dataFont;  // the first data cell's, in grid pixels
    int m_cw = 1;         // average character width
    int m_ch = 1;         // character height
    int m_pageWidth = 1;  // the logical page, in grid pixels
    int m_pageHeight = 1;
    int m_rowsHeight = 0;          // room for the non-fixed rows of a page
    int m_titleCols = 0;           // columns printed at the left of every page
    std::vector<int> m_widths;     // every column's width on paper
    std::vector<int> m_needed;     // every column's widest text, with its margins
    std::vector<int> m_firstRows;  // first row of every band of rows
    std::vector<Slice> m_slices;   // the columns of every page across
    double m_textPoints = 0;
    QString m_caption;
    QString m_printed;
    bool m_grey = false;

    // The font last set for a cell, so that cells with the same one do not set it again.
    const void* m_fontOwner = nullptr;
    QFont m_cellFont;
    QFontMetricsF m_cellMetrics{QFont()};
};

}  // namespace grid
