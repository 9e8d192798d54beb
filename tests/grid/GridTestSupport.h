#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "grid/CGridCtrl.h"
#include "gridstore/GridCellStore.h"

namespace gridtest {

// A grid in a shown, active top-level window: rows × cols cells of `cellHeight` × `cellWidth`
// pixels, one fixed row and one fixed column, each data cell holding "r,c".
struct GridWindow {
    GridWindow(int rows, int cols, QSize viewport = QSize(400, 300), int cellWidth = 60,
               int cellHeight = 20);
    ~GridWindow();
    std::unique_ptr<QWidget> window;
    CGridCtrl* grid;
    // The centre of a cell in the grid's viewport.
    QPoint Centre(int row, int col) const;
    void Click(int row, int col, Qt::KeyboardModifiers mods = Qt::NoModifier) const;
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) const;
};

// While it lives, the grid stores' next `count` allocations of texts succeed and the ones after
// them fail as when memory runs out.
struct AllocationBudget {
    explicit AllocationBudget(int count) { grid::GridCellStore::SetAllocationBudget(count); }
    ~AllocationBudget() { grid::GridCellStore::SetAllocationBudget(-1); }
    AllocationBudget(const AllocationBudget&) = delete;
    AllocationBudget& operator=(const AllocationBudget&) = delete;
};

// Acts on a menu or dialog that a modal loop is about to show. `act` runs on the first widget
// `find` returns, polled from the event loop; whatever is still open after it is closed. When
// nothing shows within the time-out the test fails, and anything that shows later is closed as
// well: a failed check inside `act`, or a window that never comes, ends the test instead of
// leaving a modal loop waiting forever.
class WhenShown {
public:
    WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act, int timeoutMs = 5000);
    ~WhenShown();
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;

private:
    void Poll();

    std::function<QWidget*()> m_find;
    std::function<void(QWidget*)> m_act;
    int m_timeoutMs;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_acted = false;
    bool m_timedOut = false;
};

// The active popup menu, for WhenShown.
QWidget* ActivePopup();
// The active modal dialog, for WhenShown.
QWidget* ActiveModal();

}  // namespace gridtest
