/*
 * Provides the grid test helpers. GridWindow builds a shown, focused grid with no cell marked
 * modified, and drives it through QTest clicks at cell centres and key presses. WhenShown polls
 * every 10 ms from the event loop for the awaited popup or modal widget, runs the action on the
 * first one found, then closes whatever remains. Its destructor fails the test if nothing was
 * found and the time-out never passed.
 */
#include "GridTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <gtest/gtest.h>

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
    // Clears CELL_MODIFIED on every cell, fixed ones included, so tests start from a grid with
    // nothing marked changed.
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
    // A cell without a rectangle gives the centre of an empty QRect instead of failing.
    return grid->CellRect(row, col).value_or(QRect()).center();
}

void GridWindow::Click(int row, int col, Qt::KeyboardModifiers mods) const
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, Centre(row, col));
}

void GridWindow::Key(int key, Qt::KeyboardModifiers mods) const
{
    // Where the application delivers keys: an open popup (a dropped list) takes them all.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
    if (QWidget* popup = QApplication::activePopupWidget())
        target = popup->focusWidget() ? popup->focusWidget() : popup;
    QTest::keyClick(target, Qt::Key(key), mods);
}

WhenShown::WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act, int timeoutMs)
    : m_find(std::move(find)), m_act(std::move(act)), m_timeoutMs(timeoutMs)
{
    m_clock.start();
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Poll(); });
    m_timer.start();
}

WhenShown::~WhenShown()
{
    m_timer.stop();
    if (!m_acted && !m_timedOut)
        ADD_FAILURE() << "the awaited menu or dialog never showed";
}

namespace {

void CloseShown(QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return;
    if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->reject();
    else
        widget->close();
}

}  // namespace

void WhenShown::Poll()
{
    if (m_timedOut) {
        // Whatever shows now came too late: close it so that its modal loop ends.
        CloseShown(QApplication::activePopupWidget());
        CloseShown(QApplication::activeModalWidget());
        return;
    }
    if (QWidget* found = m_find()) {
        m_acted = true;
        // The timer is stopped before `act` runs, since `act` may open a nested event loop in
        // which this poll would fire again.
        m_timer.stop();
        // `act` may delete the widget; the QPointer then reads null and CloseShown does nothing.
        QPointer<QWidget> guard(found);
        m_act(found);
        CloseShown(guard);
        return;
    }
    // The time-out is checked only after nothing is found, so a widget found late on the last poll
    // still counts.
    if (m_clock.elapsed() > m_timeoutMs) {
        m_timedOut = true;
        ADD_FAILURE() << "the awaited menu or dialog did not show within " << m_timeoutMs << " ms";
    }
}

QWidget* ActivePopup()
{
    return QApplication::activePopupWidget();
}

QWidget* ActiveModal()
{
    return QApplication::activeModalWidget();
}

}  // namespace gridtest
