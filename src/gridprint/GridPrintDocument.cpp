#include "gridprint/GridPrintDocument.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QScopeGuard>
#include <QSettings>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "gridprint/GridColors.h"
#include "gridprint/GridPrintLayout.h"
#include "gridprint/PdfTextLayer.h"

namespace grid {

namespace {

// Margins in character units: header, footer and gap in character heights, left and right in
// average character widths.
constexpr int kHeaderHeight = 2;
constexpr int kFooterHeight = 2;
constexpr int kLeftMargin = 4;
constexpr int kRightMargin = 4;
constexpr int kGap = 1;
// Split over pages, the columns repeat through the name's by default: a page across without
// it shows numbers of nobody. More than a few repeated columns leave no room for the rest.
const QString kNameTitle = QStringLiteral("姓名");
constexpr int kMostRepeated = 6;
// Cells print in their own colours.
constexpr bool kShadedPrintOut = true;
// The texts of a column measured for its width: the longest few by a cheap estimate.
constexpr int kMeasuredPerColumn = 6;

QString& SetupFile()
{
    static QString path;
    return path;
}

QHash<QString, platform::PrintDocument::Setup>& Setups()
{
    static QHash<QString, platform::PrintDocument::Setup> setups;
    return setups;
}

// A font as the grid shows it, sized in the grid's pixels: the page is drawn in those units and
// scaled to the paper, so point sizes must not be resolved against the printer's resolution.
QFont InGridPixels(QFont font, int dpiY)
{
    if (font.pixelSize() <= 0)
        font.setPixelSize(std::max(1, qRound(font.pointSizeF() * dpiY / 72.0)));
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

// A text's width in tenths of an em, roughly and rather too much than too little: only orders
// the texts of a column, so that the widest are among the few measured.
int WidthEstimate(const QString& text)
{
    int n = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x1100)
            n += 10;  // CJK and other wide characters
        else if ((u >= u'A' && u <= u'Z') || u == u'm' || u == u'w' || u == u'@' || u == u'%')
            n += 9;
        else
            n += 6;
    }
    return n;
}

// The printed advance can differ a little from the screen's hinted one.
qreal Printed(qreal advance)
{
    return advance * 1.04 + 1;
}

// The pages `printer` was asked for, in the order they print: its page range (all pages without
// one) and, where the printer does not make copies itself (a PDF file), each page as many times
// as its copies, collated or not.
std::vector<int> PagesToPrint(const QPrinter& printer, int pages)
{
    int from = 1, to = pages;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage();
        to = std::min(pages, printer.toPage() >= from ? printer.toPage() : pages);
    }
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    std::vector<int> order;
    if (from > to)
        return order;
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c)
            for (int p = from; p <= to; ++p)
                order.push_back(p);
    } else {
        for (int p = from; p <= to; ++p)
            order.insert(order.end(), size_t(copies), p);
    }
    return order;
}

}  // namespace

platform::PrintDocument::Setup RememberedPrintSetup(const QString& table)
{
    auto found = Setups().constFind(table);
    if (found != Setups().cend())
        return *found;
    platform::PrintDocument::Setup setup;
    if (!SetupFile().isEmpty() && !table.isEmpty()) {
        QSettings file(SetupFile(), QSettings::IniFormat);
        const QStringList bits = file.value(QStringLiteral("print/") + table).toString().split(u',');
        if (bits.size() == 3) {
            setup.landscape = bits[0] == u'1';
            setup.fitToWidth = bits[1] == u'1';
            bool number = false;
            const int repeat = bits[2].toInt(&number);
            if (number && repeat >= platform::PrintDocument::Setup::kDocumentsChoice)
                setup.repeatColumns = repeat;
        }
    }
    Setups().insert(table, setup);
    return setup;
}

void RememberPrintSetup(const QString& table, const platform::PrintDocument::Setup& setup)
{
    if (table.isEmpty())
        return;
    Setups().insert(table, setup);
    if (SetupFile().isEmpty())
        return;
    QSettings file(SetupFile(), QSettings::IniFormat);
    file.setValue(QStringLiteral("print/") + table, QStringLiteral("%1,%2,%3")
                                                        .arg(int(setup.landscape))
                                                        .arg(int(setup.fitToWidth))
                                                        .arg(setup.repeatColumns));
}

void SetPrintSetupFile(const QString& path)
{
    SetupFile() = path;
    Setups().clear();
}

GridPrintDocument::GridPrintDocument(GridPrintSource& grid, const QString& table)
    : m_grid(&grid), m_alive(grid.Alive()), m_table(table),
      m_setup(table.isEmpty() ? Setup() : RememberedPrintSetup(table))
{
}

void GridPrintDocument::SetPageSetup(const Setup& setup)
{
    m_setup = setup;
    RememberPrintSetup(m_table, setup);
}

// The widest text of every column, measured once: a cheap estimate picks the few longest
// texts of each column and only those are measured.
void GridPrintDocument::MeasureTexts()
{
    const GridPrintSource& grid = *m_grid;
    const int rows = m_shape.rows;
    const int cols = m_shape.columns;
    struct Candidate {
        int estimate = 0;
        int row = -1;
    };
    std::vector<std::array<Candidate, kMeasuredPerColumn>> best(size_t(std::max(cols, 0)));
    GridPrintCell cell;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (!grid.PrintCellAt(r, c, cell))
                continue;
            auto& list = best[size_t(c)];
            auto smallest =
                std::min_element(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
                    return a.estimate < b.estimate;
                });
            const QString& text = cell.text;
            if (text.size() * 10 <= smallest->estimate)
                continue;
            const int estimate = WidthEstimate(text);
            if (estimate > smallest->estimate)
                *smallest = {estimate, r};
        }
    m_needed.assign(size_t(std::max(cols, 0)), 0);
    for (int c = 0; c < cols; ++c)
        for (const Candidate& candidate : best[size_t(c)]) {
            if (candidate.row < 0 || !grid.PrintCellAt(candidate.row, c, cell))
                continue;
            const uint32_t format = cell.format;
            if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
                continue;  // wraps in its cell
            const QFontMetricsF metrics(InGridPixels(grid.PrintFontAt(candidate.row, c), m_shape.dpiY));
            const int width =
                int(std::ceil(Printed(metrics.horizontalAdvance(cell.text)))) + 2 * int(cell.margin) + 2;
            m_needed[size_t(c)] = std::max(m_needed[size_t(c)], width);
        }
}

QStringList GridPrintDocument::ColumnTitles() const
{
    QStringList titles;
    if (!*m_alive)
        return titles;
    const GridPrintShape shape = m_grid->PrintShape();
    GridPrintCell cell;
    for (int c = std::min(shape.fixedColumns, shape.columns); c < shape.columns; ++c)
        titles << (shape.rows > 0 && m_grid->PrintCellAt(0, c, cell) ? cell.text : QString());
    return titles;
}

int GridPrintDocument::DefaultRepeatColumns() const
{
    const QStringList titles = ColumnTitles();
    const qsizetype name = titles.indexOf(kNameTitle);
    return name >= 0 && name < kMostRepeated ? int(name) + 1 : 1;
}

int GridPrintDocument::Layout(const QPrinter& printer)
{
    m_firstRows = {0};
    m_slices = {{0, 0}};
    if (!*m_alive)
        return 0;
    m_shape = m_grid->PrintShape();
    const GridPrintShape& grid = m_shape;
    m_font = QFont(QStringLiteral("Arial"));
    m_font.setPixelSize(10);
    m_boldFont = m_font;
    m_boldFont.setBold(true);
    {
        const QFontMetrics metrics(m_font, const_cast<QPrinter*>(&printer));
        const QString sample = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ");
        m_cw = std::max(1, metrics.horizontalAdvance(sample) / 52);
        m_ch = std::max(1, metrics.height());
    }
    const int cols = grid.columns;
    const int fixedCols = std::min(grid.fixedColumns, cols);
    if (int(m_needed.size()) != cols)
        MeasureTexts();
    m_widths.assign(size_t(cols), 0);
    for (int c = 0; c < cols; ++c) {
        const int w = grid.columnWidths[size_t(c)];
        m_widths[size_t(c)] = w > 0 ? std::max(w, m_needed[size_t(c)]) : 0;
    }
    auto sum = [&](int from, int to) {
        long long s = 0;
        for (int c = from; c < to; ++c)
            s += m_widths[size_t(c)];
        return int(std::min<long long>(s, 1 << 29));
    };
    const int margins = (kLeftMargin + kRightMargin) * m_cw;
    const int paperWidth = std::max(1, printer.width());
    const int paperHeight = std::max(1, printer.height());
    m_titleCols = fixedCols;
    m_slices = {{fixedCols, cols}};
    if (m_setup.fitToWidth) {
        m_pageWidth = std::max(1, sum(0, cols) + margins);
    } else {
        // The grid at its size on screen.
        m_pageWidth = std::max(1, int(qint64(paperWidth) * grid.dpiX / std::max(1, printer.resolution())));
        const int body = m_pageWidth - margins;
        if (sum(0, cols) > body) {
            const int repeat = m_setup.repeatColumns >= 0 ? m_setup.repeatColumns : DefaultRepeatColumns();
            m_titleCols = std::clamp(fixedCols + repeat, fixedCols, std::max(fixedCols, cols - 1));
            // Repeated columns may take at most two thirds of the page.
            while (m_titleCols > fixedCols && sum(0, m_titleCols) > body * 2 / 3)
                --m_titleCols;
            const int room = std::max(1, body - sum(0, m_titleCols));
            m_slices.clear();
            int width = 0;
            for (int c = m_titleCols; c < cols; ++c) {
                int& w = m_widths[size_t(c)];
                w = std::min(w, room);
                if (m_slices.empty() || (width + w > room && width > 0)) {
                    m_slices.push_back({c, c});
                    width = 0;
                }
                m_slices.back().end = c + 1;
                width += w;
            }
            if (m_slices.empty())
                m_slices = {{m_titleCols, cols}};
        }
    }
    m_pageHeight = int((qint64(m_pageWidth) * paperHeight + paperWidth / 2) / paperWidth);
    m_rowsHeight = m_pageHeight - grid.fixedRowHeight - (kHeaderHeight + kFooterHeight + 2 * kGap) * m_ch;
    const int fixedRows = grid.fixedRows;
    const std::vector<int> heights(grid.rowHeights.begin() + std::clamp(fixedRows, 0, grid.rows),
                                   grid.rowHeights.end());
    m_firstRows = PrintPageFirstRows(heights, m_rowsHeight);
    for (int& first : m_firstRows)
        first += fixedRows;

    m_caption = grid.caption;
    m_printed = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    {
        // The first data cell's type, mapped onto the paper with the page.
        const int row = std::min(grid.fixedRows, std::max(grid.rows - 1, 0));
        const int col = std::min(fixedCols, std::max(cols - 1, 0));
        const QFont font = grid.rows > 0 && cols > 0 ? InGridPixels(m_grid->PrintFontAt(row, col), grid.dpiY) : m_font;
        m_dataFont = font;
        m_textPoints =
            font.pixelSize() * (qreal(paperWidth) / m_pageWidth) * 72.0 / std::max(1, printer.resolution());
    }
    m_grey = printer.colorMode() == QPrinter::GrayScale;
    return PageCount();
}

void GridPrintDocument::PaintCell(QPainter& painter, int row, int col, QRect r)
{
    const GridPrintShape& grid = m_shape;
    if (r.isEmpty() || !m_grid->PrintCellAt(row, col, m_cell))
        return;
    const GridPrintCell& cell = m_cell;
    const bool def = cell.defaultCell != nullptr;
    const bool fixed = cell.fixed;
    GridColor text = 0;  // black
    if (kShadedPrintOut) {
        std::optional<GridColor> back;
        const bool ownBack = cell.backClr != COLOR_DEFAULT;
        if (fixed)
            back = ownBack ? cell.backClr : (def ? cell.defaultBackClr : COLOR_DEFAULT);
        else if (ownBack && (!def || cell.backClr != cell.defaultBackClr))
            back = cell.backClr;
        text = ownBack && cell.textClr != COLOR_DEFAULT ? cell.textClr : (def ? cell.defaultTextClr : 0);
        if (m_grey && !back) {
            const int r8 = int(text & 0xFF) * 30 / 100, g8 = int((text >> 8) & 0xFF) * 59 / 100,
                      b8 = int((text >> 16) & 0xFF) * 11 / 100;
            text = GridRgb(r8, g8, b8);
        }
        if (back && *back != COLOR_DEFAULT)
            painter.fillRect(r.adjusted(0, 0, 1, 1), ToQColor(*back));
    }
    if (fixed && grid.gridLines != LINES_NONE) {
        painter.setPen(ToQColor(grid.lightEdge));
        painter.drawLine(r.left(), r.top(), r.right(), r.top());
        painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
        painter.setPen(ToQColor(grid.shadowEdge));
        painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
        r.adjust(1, 1, -1, -1);
    }
    const int margin = int(cell.margin);
    r.adjust(margin, 0, -margin, 0);
    const QString& s = cell.text;
    if (s.isEmpty() || r.width() <= 0 || r.height() <= 0)
        return;
    // Cells mostly take their default cell's font: converted once and set only when it changes.
    const void* owner = cell.defaultFont && def ? cell.defaultCell : nullptr;
    if (owner != m_fontOwner || !owner) {
        m_cellFont = InGridPixels(m_grid->PrintFontAt(row, col), grid.dpiY);
        m_fontOwner = owner;
        m_cellMetrics = QFontMetricsF(m_cellFont);
    }
    const int flags = AlignmentFlags(cell.format);
    QFont font = m_cellFont;
    // The column's widest texts were measured with the layout: a column wide enough for them
    // needs no measuring cell by cell.
    const bool fits =
        cell.defaultFont && col < int(m_needed.size()) && m_needed[size_t(col)] <= m_widths[size_t(col)];
    if ((flags & Qt::TextSingleLine) && !fits) {
        // Too wide for its cell even on paper: smaller, never cut.
        const qreal advance = Printed(QFontMetricsF(font).horizontalAdvance(s));
        if (advance > r.width())
            font.setPixelSize(std::max(1, int(font.pixelSize() * r.width() / advance)));
    }
    if (painter.font() != font)
        painter.setFont(font);
    painter.setPen(ToQColor(text));
    if (fits && (flags & Qt::TextSingleLine) && (flags & Qt::AlignLeft)) {
        // The common cell, drawn at its baseline without laying the text out in a box.
        const QFontMetricsF& metrics = m_cellMetrics;
        if (metrics.height() <= r.height()) {
            const qreal top =
                (flags & Qt::AlignVCenter) ? r.top() + (r.height() - metrics.height()) / 2 : r.top();
            painter.drawText(QPointF(r.left(), top + metrics.ascent()), s);
            return;
        }
    }
    painter.drawText(r, flags, s);
}

void GridPrintDocument::PaintPage(QPainter& painter, int page, const QRect& paper)
{
    if (!*m_alive || page < 1 || page > PageCount())
        return;
    const GridPrintShape& grid = m_shape;
    const int band = (page - 1) / int(m_slices.size());
    const Slice slice = m_slices[size_t((page - 1) % int(m_slices.size()))];
    const int rowsTotal = grid.rows;
    const int fixedRows = std::min(grid.fixedRows, rowsTotal);
    const int fixedH = grid.fixedRowHeight;
    const int body = m_pageWidth - (kLeftMargin + kRightMargin) * m_cw;
    m_fontOwner = nullptr;

    painter.save();
    // The logical page stretched over the paper, its origin moved right by the left margin.
    painter.setViewport(paper);
    painter.setWindow(-kLeftMargin * m_cw, 0, m_pageWidth, m_pageHeight);

    // Header: the caption centred, a line under it.
    const QRect header(0, 0, body, kHeaderHeight * m_ch);
    painter.setFont(m_boldFont);
    painter.setPen(Qt::black);
    painter.drawText(header, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, m_caption);
    painter.drawLine(header.left(), header.bottom(), header.right(), header.bottom());

    // The page's rows: from its band's first row while they fit in the page height.
    const int top = (kHeaderHeight + kGap) * m_ch;
    const int first = m_firstRows[size_t(band)];
    std::vector<std::pair<int, int>> rows;  // grid row, y
    int y = top + fixedH;
    int used = 0;
    for (int r = first; r < rowsTotal; ++r) {
        const int h = grid.rowHeights[size_t(r)];
        if (used + h > m_rowsHeight && r > first)
            break;
        if (h > 0)
            rows.emplace_back(r, y);
        y += h;
        used += h;
    }
    // The page's columns: the title columns, then the slice.
    std::vector<std::pair<int, int>> cols;  // grid column, x
    int x = 0;
    auto addColumn = [&](int c) {
        const int w = c < int(m_widths.size()) ? m_widths[size_t(c)] : 0;
        if (w > 0)
            cols.emplace_back(c, x);
        x += w;
    };
    for (int c = 0; c < m_titleCols; ++c)
        addColumn(c);
    for (int c = slice.first; c < slice.end; ++c)
        addColumn(c);
    const int right = x;
    const int bottom = y;
    auto cellRect = [&](int r, int c, int cx, int cy) {
        return QRect(cx, cy, m_widths[size_t(c)], grid.rowHeights[size_t(r)]);
    };

    painter.setClipRect(QRect(0, top, body, std::max(0, m_pageHeight - top - kFooterHeight * m_ch)));
    int fy = top;
    for (int r = 0; r < fixedRows; ++r) {
        const int h = grid.rowHeights[size_t(r)];
        if (h > 0)
            for (const auto& [c, cx] : cols)
                PaintCell(painter, r, c, cellRect(r, c, cx, fy));
        fy += std::max(h, 0);
    }
    for (const auto& [r, ry] : rows) {
        for (const auto& [c, cx] : cols)
            PaintCell(painter, r, c, cellRect(r, c, cx, ry));
        if (m_breather) {
            m_breather();
            if (!*m_alive) {  // gone with its window meanwhile
                painter.restore();
                return;
            }
        }
    }

    // Grid lines over the printed area, one grid pixel wide and scaled with the page: a
    // hairline would vanish on a laser printer.
    painter.setPen(QPen(Qt::black, 1));
    const int lines = grid.gridLines;
    if (lines == LINES_HORZ || lines == LINES_BOTH) {
        for (const auto& [r, ry] : rows) {
            const int ly = ry + grid.rowHeights[size_t(r)] - 1;
            painter.drawLine(0, ly, right - 1, ly);
        }
        if (!rows.empty())
            painter.drawLine(0, rows.front().second, right - 1, rows.front().second);
    }
    if (lines == LINES_VERT || lines == LINES_BOTH) {
        for (const auto& [c, cx] : cols) {
            const int lx = cx + m_widths[size_t(c)] - 1;
            painter.drawLine(lx, top + fixedH, lx, bottom - 1);
        }
        painter.drawLine(0, top + fixedH, 0, bottom - 1);
    }
    painter.setClipping(false);

    // Footer: a line, the page number at the left and the date and time at the right.
    const QRect footer(0, m_pageHeight - kFooterHeight * m_ch, body, kFooterHeight * m_ch);
    painter.setFont(m_boldFont);
    painter.setPen(Qt::black);
    painter.drawLine(footer.left(), footer.top(), footer.right(), footer.top());
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QStringLiteral("Page %1 of %2").arg(page).arg(PageCount()));
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_printed);
    painter.restore();
}

int GridPrintDocument::PrintAll(QPrinter& printer)
{
    const int pages = Layout(printer);
    QPainter painter;
    if (pages <= 0 || !painter.begin(&printer))
        return 0;
    const QRect paper(0, 0, printer.width(), printer.height());
    for (int page = 1; page <= pages; ++page) {
        if (page > 1 && !printer.newPage()) {
            Abandon(printer, painter);
            return 0;
        }
        PaintPage(painter, page, paper);
    }
    return painter.end() && MendTextLayer(printer) ? pages : 0;
}

bool GridPrintDocument::MendTextLayer(const QPrinter& printer) const
{
    if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty())
        return true;
    return MendPdfTextLayer(printer.outputFileName(), {m_dataFont, m_font, m_boldFont});
}

bool GridPrintDocument::Abandon(QPrinter& printer, QPainter& painter)
{
    printer.abort();
    painter.end();
    // A file half written is no print-out.
    if (!printer.outputFileName().isEmpty())
        QFile::remove(printer.outputFileName());
    return false;
}

bool GridPrintDocument::Print(QPrinter& printer)
{
    const int laidOut = Layout(printer);
    if (laidOut <= 0)
        return false;
    const std::vector<int> order = PagesToPrint(printer, laidOut);
    const int pages = int(order.size());
    if (pages == 0) {
        platform::Say(QStringLiteral("所选的页不在 1 到 %1 页之间, 没有打印.").arg(laidOut));
        return false;
    }
    if (pages > kAskAbovePages &&
        !platform::Prompts().AskYesNo(platform::MessageCaption(),
                                      QStringLiteral("共 %1 页,确定要打印吗?").arg(pages),
                                      platform::PromptIcon::Question))
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRect paper(0, 0, printer.width(), printer.height());
    // One page at a time, the events handled in between: the window stays alive and the
    // cancel button is heard; a cancel ends the job after the page under way.
    const std::unique_ptr<GridPrintProgress> progress = m_grid->StartPrintProgress(pages);
    // A page of many small rows takes a while: events are also handled between its rows.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    m_breather = [&sinceEvents] {
        if (sinceEvents.elapsed() >= 40) {
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
    };
    const auto stopBreathing = qScopeGuard([this] { m_breather = nullptr; });
    for (int page = 1; page <= pages; ++page) {
        const bool going = progress->Page(page, pages);
        sinceEvents.restart();
        if (!going || !*m_alive)
            return Abandon(printer, painter);
        if (page > 1 && !printer.newPage())
            return Abandon(printer, painter);
        PaintPage(painter, order[size_t(page - 1)], paper);
    }
    progress->Done(pages);
    return painter.end() && MendTextLayer(printer);
}

}  // namespace grid
