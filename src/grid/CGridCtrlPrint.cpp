// Printing the grid as a table; the pages themselves are laid out and drawn by
// GridPrintDocument.
#include <QCoreApplication>
#include <QPalette>
#include <QPointer>
#include <QPrinter>
#include <QProgressDialog>

#include "grid/CGridCtrl.h"
#include "gridprint/GridPrintDocument.h"
#include "platform/Prompter.h"

namespace {

// The progress of a print job: a dialog over the grid's window, shown after a moment.
class PrintProgressDialog : public grid::GridPrintProgress {
public:
    // The dialog's range runs from 0 to the page count, and its parent is the grid's window. If
    // that window is destroyed first, it takes the dialog with it and m_dialog becomes null.
    PrintProgressDialog(int pages, QWidget* window)
        : m_dialog(new QProgressDialog(QString(), QStringLiteral("取消"), 0, pages, window))
    {
        m_dialog->setWindowTitle(QStringLiteral("打印"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        // With auto-close and auto-reset off, the dialog does not hide or reset itself when Done
        // sets the maximum. It stays until this object's destructor deletes it.
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        // The dialog appears only if the job is still running after 300 ms.
        m_dialog->setMinimumDuration(300);
    }
    // If the window has already destroyed the dialog, data() is null and the delete does nothing.
    ~PrintProgressDialog() override { delete m_dialog.data(); }

    // Pages are counted from 1, so page 3 of 10 shows a value of 2, the number of pages already
    // finished. processEvents lets the dialog paint itself and take a cancel click. The result is
    // false once the user cancels or the dialog is gone.
    bool Page(int page, int pages) override
    {
        if (m_dialog) {
            m_dialog->setLabelText(QStringLiteral("正在打印第 %1/%2 页").arg(page).arg(pages));
            m_dialog->setValue(page - 1);
        }
        QCoreApplication::processEvents();
        return m_dialog && !m_dialog->wasCanceled();
    }
    void Done(int pages) override
    {
        if (m_dialog)
            m_dialog->setValue(pages);
    }

private:
    QPointer<QProgressDialog> m_dialog;  // goes with the window it was shown over
};

}  // namespace

// Negative row or column counts give empty size vectors rather than a huge resize. The caption is
// the first non-empty window title found walking up from the grid through its parents, or stays
// empty if there is none.
grid::GridPrintShape CGridCtrl::PrintShape() const
{
    grid::GridPrintShape shape;
    shape.rows = Rows();
    shape.columns = Columns();
    shape.fixedRows = FixedRows();
    shape.fixedColumns = FixedColumns();
    shape.rowHeights.resize(size_t(std::max(shape.rows, 0)));
    for (int r = 0; r < shape.rows; ++r)
        shape.rowHeights[size_t(r)] = RowHeightAt(r);
    shape.columnWidths.resize(size_t(std::max(shape.columns, 0)));
    for (int c = 0; c < shape.columns; ++c)
        shape.columnWidths[size_t(c)] = ColumnWidthAt(c);
    shape.fixedRowHeight = FixedRowHeight();
    shape.gridLines = GridLines();
    shape.lightEdge = SystemColor(QPalette::Light);
    shape.shadowEdge = SystemColor(QPalette::Shadow);
    shape.dpiX = logicalDpiX();
    shape.dpiY = logicalDpiY();
    for (const QWidget* w = this; w; w = w->parentWidget())
        if (!w->windowTitle().isEmpty()) {
            shape.caption = w->windowTitle();
            break;
        }
    return shape;
}

// Returns false and leaves out untouched when no cell exists there. Without a default cell, both
// default colours become COLOR_DEFAULT.
bool CGridCtrl::PrintCellAt(int row, int col, grid::GridPrintCell& out) const
{
    const CGridCellBase* cell = CellAt(row, col);
    if (!cell)
        return false;
    out.text = cell->GetText();
    out.format = cell->GetFormat();
    out.margin = cell->GetMargin();
    out.backClr = cell->GetBackClr();
    out.textClr = cell->GetTextClr();
    out.fixed = cell->IsFixed();
    out.defaultFont = cell->IsDefaultFont();
    const CGridDefaultCell* def = cell->GetDefaultCell();
    out.defaultCell = def;
    out.defaultBackClr = def ? def->GetBackClr() : grid::COLOR_DEFAULT;
    out.defaultTextClr = def ? def->GetTextClr() : grid::COLOR_DEFAULT;
    return true;
}

// A missing cell prints in the grid's own font. A cell marked as using the default font takes its
// default cell's font, but only when it has one.
QFont CGridCtrl::PrintFontAt(int row, int col) const
{
    const CGridCellBase* cell = CellAt(row, col);
    if (!cell)
        return font();
    const CGridDefaultCell* def = cell->GetDefaultCell();
    return cell->IsDefaultFont() && def ? def->GetFontObject() : cell->GetFontObject();
}

std::unique_ptr<grid::GridPrintProgress> CGridCtrl::StartPrintProgress(int pages)
{
    return std::make_unique<PrintProgressDialog>(pages, window());
}

// Prints every page with no job name and returns what PrintAll returns.
int CGridCtrl::PrintPages(QPrinter& printer)
{
    grid::GridPrintDocument document(*this, QString());
    return document.PrintAll(printer);
}

// With a printer given, the document prints straight to it. Otherwise a high-resolution printer,
// oriented by the document's page setup, goes to the print preview, and the preview's answer is
// returned.
bool CGridCtrl::PrintGrid(const QString& jobName, QPrinter* printer)
{
    StopEditing();
    grid::GridPrintDocument document(*this, jobName);
    if (printer) {
        printer->setDocName(jobName);
        return document.Print(*printer);
    }
    QPrinter chosen(QPrinter::HighResolution);
    chosen.setDocName(jobName);
    chosen.setPageOrientation(document.PageSetup().landscape ? QPageLayout::Landscape
                                                             : QPageLayout::Portrait);
    // The pages are shown first; printing from the preview lets the user choose the printer.
    return platform::Prompts().AskPrintPreview(chosen, document);
}
