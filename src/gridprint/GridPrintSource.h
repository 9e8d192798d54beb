#pragma once

#include <QFont>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "gridstore/GridValues.h"

namespace grid {

// The shape of a grid as printed, taken once when the pages are laid out: sizes in the grid's
// pixels (those of its screen, `dpiX` × `dpiY` dots per inch).
struct GridPrintShape {
    int rows = 0;
    int columns = 0;
    int fixedRows = 0;
    int fixedColumns = 0;
    std::vector<int> rowHeights;    // one per row; 0: hidden
    std::vector<int> columnWidths;  // one per column; 0: hidden
    int fixedRowHeight = 0;         // the fixed rows together
    int gridLines = LINES_NONE;
    GridColor lightEdge = 0;  // the raised edges of fixed cells
    GridColor shadowEdge = 0;
    int dpiX = 96;
    int dpiY = 96;
    QString caption;  // printed at the top of every page
};

// One cell as it prints: its own values, and those of the default cell it falls back on.
struct GridPrintCell {
    QString text;
    uint32_t format = 0;  // DT_* flags, the default's already applied
    uint32_t margin = 0;
    GridColor backClr = COLOR_DEFAULT;  // its own; COLOR_DEFAULT: none
    GridColor textClr = COLOR_DEFAULT;
    bool fixed = false;
    bool defaultFont = true;            // drawn in its default cell's font
    const void* defaultCell = nullptr;  // the default cell it falls back on; nullptr: none
    GridColor defaultBackClr = COLOR_DEFAULT;
    GridColor defaultTextClr = COLOR_DEFAULT;
};

// What a print job shows while it runs and how it hears a cancel.
class GridPrintProgress {
public:
    virtual ~GridPrintProgress() = default;
    // Shows that page `page` of `pages` is under way; false when the user stopped the job.
    virtual bool Page(int page, int pages) = 0;
    virtual void Done(int pages) = 0;
};

// A grid as printing reads it. Cells are read while their page is drawn, so that a preview costs
// what it shows; between pages and rows the events are handled, so the source may go away
// meanwhile (its owner destroys it): printing checks Alive() after each pause.
class GridPrintSource {
public:
    GridPrintSource() : m_alive(std::make_shared<bool>(true)) {}
    GridPrintSource(const GridPrintSource&) = delete;
    GridPrintSource& operator=(const GridPrintSource&) = delete;

    // Shared with every document printing this source; false once the source is gone.
    std::shared_ptr<const bool> Alive() const { return m_alive; }

    virtual GridPrintShape PrintShape() const = 0;
    // false: no cell there.
    virtual bool PrintCellAt(int row, int col, GridPrintCell& cell) const = 0;
    // The font the cell's text is drawn in, as the grid shows it.
    virtual QFont PrintFontAt(int row, int col) const = 0;
    // The progress of a job of `pages` pages, shown over the grid's window.
    virtual std::unique_ptr<GridPrintProgress> StartPrintProgress(int pages) = 0;

protected:
    virtual ~GridPrintSource() { *m_alive = false; }

private:
    std::shared_ptr<bool> m_alive;
};

}  // namespace grid
