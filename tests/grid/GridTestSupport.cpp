#include "GridTestSupport.h"

#include <QApplication>
#include <QTest>

using namespace grid;

namespace gridtest {

GridWindow::GridWindow(int rows, int cols, QSize viewport, int cellWidth, int cellHeight)
    : window(std::make_unique<QWidget>())
{
    grid = new CGridCtrl(window.get());
    grid->setFrameStyle(QFrame::NoFrame);
    grid->setGeometry(QRect(QPoint(0, 0), viewport));
    window->resize(viewport);
    grid->SetRows(rows);
    grid->SetColumns(cols);
    grid->SetFixedRows(1);
    grid->SetFixedColumns(1);
    for (int r = 0; r < rows; ++r)
        grid->SetRowHeightAt(r, cellHeight);
    for (int c = 0; c < cols; ++c)
        grid->SetColumnWidthAt(c, cellWidth);
    for (int r = 1; r < rows; ++r)
        for (int c = 1; c < cols; ++c)
            grid->SetCellText(r, c, QStringLiteral("%1,%2").arg(r).arg(c));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            grid->SetCellState(r, c, grid->CellState(r, c) & ~CELL_MODIFIED);
    window->show();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window.get());
    grid->setFocus();
    grid->UpdateScrollBars();
}

GridWindow::~GridWindow() = default;

QPoint GridWindow::Centre(int row, int col) const
{
    return grid->CellRect(row, col).value_or(QRect()).center();
}

void GridWindow::Click(int row, int col, Qt::KeyboardModifiers mods) const
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, Centre(row, col));
}

void GridWindow::Key(int key, Qt::KeyboardModifiers mods) const
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
    QTest::keyClick(target, Qt::Key(key), mods);
}

}  // namespace gridtest
