#pragma once

#include <QWidget>
#include <memory>

#include "grid/CGridCtrl.h"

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

}  // namespace gridtest
