// Printing the grid as a table: the whole grid width scaled to the paper, rows flowing over
// pages, the fixed rows repeated on every page and the fixed columns on every row, a header
// with the window's caption and a footer with the page number and the date.
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPrinter>

#include "grid/CGridCtrl.h"
#include "grid/GridColors.h"
#include "grid/GridPrintLayout.h"
#include "platform/Prompter.h"

using namespace grid;

std::vector<int> PrintPageFirstRows(const std::vector<int>& rowHeights, int pageHeight)
{
    std::vector<int> firsts{0};
    long long sum = 0;
    for (int i = 0; i < int(rowHeights.size()); ++i) {
        sum += rowHeights[size_t(i)];
        if (sum > pageHeight && i > firsts.back()) {
            firsts.push_back(i);
            sum = rowHeights[size_t(i)];
        }
    }
    return firsts;
}

namespace {

// Margins in character units: header, footer and gap in character heights, left and right in
// average character widths.
constexpr int kHeaderHeight = 2;
constexpr int kFooterHeight = 2;
constexpr int kLeftMargin = 4;
constexpr int kRightMargin = 4;
constexpr int kGap = 1;
// Cells print in their own colours.
constexpr bool kShadedPrintOut = true;

// A font as the grid shows it, sized in the grid's pixels: the page is drawn in those units and
// scaled to the paper, so point sizes must not be resolved against the printer's resolution.
QFont InGridPixels(QFont font, const CGridCtrl& grid)
{
    if (font.pixelSize() <= 0)
        font.setPixelSize(std::max(1, qRound(font.pointSizeF() * grid.logicalDpiY() / 72.0)));
    return font;
}

int AlignmentFlags(uint32_t format)
{
    int flags = Qt::AlignLeft;
    if (format & DT_CENTER)
        flags = Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags = Qt::AlignRight;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
        flags |= Qt::TextWordWrap;
    else
        flags |= Qt::TextSingleLine;
    return flags;
}

struct PrintLayout {
    QFont font;
    QFont boldFont;
    int cw = 1;  // average character width
    int ch = 1;  // character height
    int pageWidth = 1;   // logical page, in grid pixels
    int pageHeight = 1;
    int rowsHeight = 0;  // room for the non-fixed rows of a page
    std::vector<int> firstRows;  // first non-fixed row of every page, as a grid row
};

}  // namespace

int CGridCtrl::PrintPages(QPrinter& printer)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    EnsureOffsets();

    // Begin printing: the printer font, the character size, the logical page and the pages.
    PrintLayout lay;
    lay.font = QFont(QStringLiteral("Arial"));
    lay.font.setPixelSize(10);
    lay.boldFont = lay.font;
    lay.boldFont.setBold(true);
    {
        const QFontMetrics metrics(lay.font, &printer);
        const QString sample = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ");
        lay.cw = std::max(1, metrics.horizontalAdvance(sample) / 52);
        lay.ch = std::max(1, metrics.height());
    }
    const int paperWidth = std::max(1, printer.width());
    const int paperHeight = std::max(1, printer.height());
    lay.pageWidth = std::max(1, TotalColumnWidth() + (kLeftMargin + kRightMargin) * lay.cw);
    lay.pageHeight = int((qint64(lay.pageWidth) * paperHeight + paperWidth / 2) / paperWidth);
    const int fixedH = FixedRowHeight();
    const int fixedW = FixedColumnWidth();
    lay.rowsHeight = lay.pageHeight - fixedH - (kHeaderHeight + kFooterHeight + 2 * kGap) * lay.ch;
    std::vector<int> heights;
    heights.reserve(size_t(std::max(0, m_rows - m_fixedRows)));
    for (int r = m_fixedRows; r < m_rows; ++r)
        heights.push_back(m_rowHeights[size_t(r)]);
    lay.firstRows = PrintPageFirstRows(heights, lay.rowsHeight);
    for (int& first : lay.firstRows)
        first += m_fixedRows;
    const int pages = int(lay.firstRows.size());
    const int colsWidth = lay.pageWidth - fixedW - (kLeftMargin + kRightMargin) * lay.cw;
    const int bodyWidth = lay.pageWidth - (kLeftMargin + kRightMargin) * lay.cw;

    QString caption;
    for (const QWidget* w = this; w; w = w->parentWidget())
        if (!w->windowTitle().isEmpty()) {
            caption = w->windowTitle();
            break;
        }
    const QString printed = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    const bool grey = printer.colorMode() == QPrinter::GrayScale;
    const QColor light = ToQColor(SystemColor(QPalette::Light));
    const QColor dark = ToQColor(SystemColor(QPalette::Shadow));

    // Cells mostly take their default cell's font: converted once and set only when it changes.
    const CGridDefaultCell* fontOwner = nullptr;
    QFont cellFont;
    bool fontSet = false;
    auto useFont = [&](const CGridCellBase* cell, const CGridDefaultCell* def) {
        if (cell->IsDefaultFont() && def) {
            if (fontOwner == def && fontSet)
                return;
            fontOwner = def;
            cellFont = InGridPixels(def->GetFontObject(), *this);
        } else {
            fontOwner = nullptr;
            cellFont = InGridPixels(cell->GetFontObject(), *this);
        }
        painter.setFont(cellFont);
        fontSet = true;
    };

    auto printCell = [&](int row, int col, QRect r) {
        CGridCellBase* cell = CellAt(row, col);
        if (!cell || r.isEmpty())
            return;
        CGridDefaultCell* def = cell->GetDefaultCell();
        const bool fixed = cell->IsFixed();
        GridColor text = 0;  // black
        if (kShadedPrintOut) {
            std::optional<GridColor> back;
            const bool ownBack = cell->GetBackClr() != COLOR_DEFAULT;
            if (fixed)
                back = ownBack ? cell->GetBackClr() : (def ? def->GetBackClr() : COLOR_DEFAULT);
            else if (ownBack && (!def || cell->GetBackClr() != def->GetBackClr()))
                back = cell->GetBackClr();
            text = ownBack && cell->GetTextClr() != COLOR_DEFAULT ? cell->GetTextClr()
                                                                  : (def ? def->GetTextClr() : 0);
            if (grey && !back) {
                const int r8 = int(text & 0xFF) * 30 / 100, g8 = int((text >> 8) & 0xFF) * 59 / 100,
                          b8 = int((text >> 16) & 0xFF) * 11 / 100;
                text = GridRgb(r8, g8, b8);
            }
            if (back && *back != COLOR_DEFAULT)
                painter.fillRect(r.adjusted(0, 0, 1, 1), ToQColor(*back));
        }
        if (fixed && m_gridLines != LINES_NONE) {
            painter.setPen(light);
            painter.drawLine(r.left(), r.top(), r.right(), r.top());
            painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
            painter.setPen(dark);
            painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
            r.adjust(1, 1, -1, -1);
        }
        const int margin = int(cell->GetMargin());
        r.adjust(margin, 0, -margin, 0);
        const QString s = cell->GetText();
        if (s.isEmpty() || r.width() <= 0 || r.height() <= 0)
            return;
        useFont(cell, def);
        painter.setPen(ToQColor(text));
        painter.drawText(r, AlignmentFlags(cell->GetFormat()), s);
    };

    bool ok = true;
    for (int page = 1; page <= pages && ok; ++page) {
        if (page > 1 && !printer.newPage()) {
            ok = false;
            break;
        }
        painter.save();
        // The logical page stretched over the paper, its origin moved right by the left margin.
        painter.setViewport(0, 0, paperWidth, paperHeight);
        painter.setWindow(-kLeftMargin * lay.cw, 0, lay.pageWidth, lay.pageHeight);

        // Header: the caption centred, a line under it.
        const QRect header(0, 0, bodyWidth, kHeaderHeight * lay.ch);
        painter.setFont(lay.boldFont);
        fontSet = false;
        painter.setPen(Qt::black);
        painter.drawText(header, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, caption);
        painter.drawLine(header.left(), header.bottom(), header.right(), header.bottom());

        // The page's rows: from its first row while they fit in the page height.
        const int top = (kHeaderHeight + kGap) * lay.ch;
        const int first = lay.firstRows[size_t(page - 1)];
        std::vector<std::pair<int, int>> rows;  // grid row, y
        int y = top + fixedH;
        int used = 0;
        for (int r = first; r < m_rows; ++r) {
            const int h = m_rowHeights[size_t(r)];
            if (used + h > lay.rowsHeight && r > first)
                break;
            if (h > 0)
                rows.emplace_back(r, y);
            y += h;
            used += h;
        }
        std::vector<std::pair<int, int>> cols;  // grid column, x
        int x = fixedW;
        for (int c = m_fixedCols; c < m_cols; ++c) {
            const int w = m_colWidths[size_t(c)];
            if (x - fixedW + w > colsWidth && c > m_fixedCols)
                break;
            if (w > 0)
                cols.emplace_back(c, x);
            x += w;
        }
        const int right = x;
        const int bottom = y;
        auto cellRect = [&](int r, int c, int cx, int cy) {
            return QRect(cx, cy, m_colWidths[size_t(c)], m_rowHeights[size_t(r)]);
        };
        auto fixedColX = [&](int c) { return int(m_colOffsets[size_t(c)]); };
        auto fixedRowY = [&](int r) { return top + int(m_rowOffsets[size_t(r)]); };

        painter.setClipRect(QRect(0, top, bodyWidth, std::max(0, lay.pageHeight - top - kFooterHeight * lay.ch)));
        for (const auto& [r, ry] : rows)
            for (int c = 0; c < m_fixedCols; ++c)
                if (m_colWidths[size_t(c)] > 0)
                    printCell(r, c, cellRect(r, c, fixedColX(c), ry));
        for (int r = 0; r < m_fixedRows; ++r) {
            if (m_rowHeights[size_t(r)] <= 0)
                continue;
            for (int c = 0; c < m_fixedCols; ++c)
                if (m_colWidths[size_t(c)] > 0)
                    printCell(r, c, cellRect(r, c, fixedColX(c), fixedRowY(r)));
            for (const auto& [c, cx] : cols)
                printCell(r, c, cellRect(r, c, cx, fixedRowY(r)));
        }
        for (const auto& [r, ry] : rows)
            for (const auto& [c, cx] : cols)
                printCell(r, c, cellRect(r, c, cx, ry));

        // Grid lines over the printed area.
        // One grid pixel wide, scaled with the page: a hairline would vanish on a laser printer.
        painter.setPen(QPen(Qt::black, 1));
        if (m_gridLines == LINES_HORZ || m_gridLines == LINES_BOTH) {
            for (const auto& [r, ry] : rows) {
                const int ly = ry + m_rowHeights[size_t(r)] - 1;
                painter.drawLine(0, ly, right - 1, ly);
            }
            if (!rows.empty())
                painter.drawLine(0, rows.front().second, right - 1, rows.front().second);
        }
        if (m_gridLines == LINES_VERT || m_gridLines == LINES_BOTH) {
            for (const auto& [c, cx] : cols) {
                const int lx = cx + m_colWidths[size_t(c)] - 1;
                painter.drawLine(lx, top + fixedH, lx, bottom - 1);
            }
            for (int c = 0; c < m_fixedCols; ++c) {
                if (m_colWidths[size_t(c)] <= 0)
                    continue;
                const int lx = fixedColX(c) + m_colWidths[size_t(c)] - 1;
                painter.drawLine(lx, top + fixedH, lx, bottom - 1);
            }
            painter.drawLine(0, top + fixedH, 0, bottom - 1);
        }
        painter.setClipping(false);

        // Footer: a line, the page number at the left and the date and time at the right.
        const QRect footer(0, lay.pageHeight - kFooterHeight * lay.ch, bodyWidth, kFooterHeight * lay.ch);
        painter.setFont(lay.boldFont);
        fontSet = false;
        painter.setPen(Qt::black);
        painter.drawLine(footer.left(), footer.top(), footer.right(), footer.top());
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QStringLiteral("Page %1 of %2").arg(page).arg(pages));
        painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, printed);
        painter.restore();
    }
    if (!ok) {
        printer.abort();
        painter.end();
        return 0;
    }
    if (!painter.end())
        return 0;
    return pages;
}

bool CGridCtrl::PrintGrid(const QString& jobName, QPrinter* printer)
{
    StopEditing();
    if (printer) {
        printer->setDocName(jobName);
        return PrintPages(*printer) > 0;
    }
    QPrinter chosen(QPrinter::HighResolution);
    chosen.setDocName(jobName);
    // The pages are shown first; printing from the preview lets the user choose the printer.
    bool printed = false;
    const bool accepted = platform::Prompts().AskPrintPreview(chosen, [&](QPrinter& target) {
        target.setDocName(jobName);
        printed = PrintPages(target) > 0;
    });
    return accepted && printed;
}
