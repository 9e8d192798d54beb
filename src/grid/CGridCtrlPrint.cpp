// Printing the grid as a table; the pages themselves are laid out and drawn by
// GridPrintDocument.
#include <QPrinter>

#include "grid/CGridCtrl.h"
#include "grid/GridPrintDocument.h"
#include "grid/GridPrintLayout.h"
#include "platform/Prompter.h"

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

int CGridCtrl::PrintPages(QPrinter& printer)
{
    grid::GridPrintDocument document(*this, QString());
    return document.PrintAll(printer);
}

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
