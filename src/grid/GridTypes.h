#pragma once

#include <QFont>
#include <QString>
#include <cstdint>
#include <optional>

#include "gridstore/GridValues.h"

// The grid's constants. They live in a namespace of their own because several share their
// names with the grid's notification signals (CGridCtrl::GN_SELCHANGED and the code
// grid::GN_SELCHANGED).
namespace grid {

// Which fields of a GridItem apply.
constexpr uint32_t ITEM_TEXT = 0x001;
constexpr uint32_t ITEM_IMAGE = 0x002;
constexpr uint32_t ITEM_DATA = 0x004;
constexpr uint32_t ITEM_STATE = 0x008;
constexpr uint32_t ITEM_BACKCOLOR = 0x010;
constexpr uint32_t ITEM_TEXTCOLOR = 0x020;
constexpr uint32_t ITEM_FORMAT = 0x040;
constexpr uint32_t ITEM_FONT = 0x080;
constexpr uint32_t ITEM_MARGIN = 0x100;

// Notification codes carried by GridNotify.
constexpr int NM_CLICK = -2;
constexpr int NM_DBLCLK = -3;
constexpr int NM_RCLICK = -5;
constexpr int GN_SELCHANGING = -100;
constexpr int GN_SELCHANGED = -101;
constexpr int GN_BEGINEDIT = -105;
constexpr int GN_ENDEDIT = -106;

// Key codes used for the first key of an edit and the key that ended one.
constexpr uint32_t KEY_MOUSE = 1;
constexpr uint32_t KEY_BACK = 8;
constexpr uint32_t KEY_TAB = 9;
constexpr uint32_t KEY_RETURN = 13;
constexpr uint32_t KEY_ESCAPE = 27;
constexpr uint32_t KEY_SPACE = 32;
constexpr uint32_t KEY_PRIOR = 33;
constexpr uint32_t KEY_NEXT = 34;
constexpr uint32_t KEY_END = 35;
constexpr uint32_t KEY_HOME = 36;
constexpr uint32_t KEY_LEFT = 37;
constexpr uint32_t KEY_UP = 38;
constexpr uint32_t KEY_RIGHT = 39;
constexpr uint32_t KEY_DOWN = 40;
constexpr uint32_t KEY_INSERT = 45;
constexpr uint32_t KEY_DELETE = 46;
constexpr uint32_t KEY_F2 = 113;

// Context menu commands.
constexpr int ID_GRID_CUT = 32788;
constexpr int ID_GRID_COPY = 32785;
constexpr int ID_GRID_PASTE = 32786;
constexpr int ID_GRID_PASTE_SINGLE = 32791;
constexpr int ID_GRID_INSERT_ROW = 32801;
constexpr int ID_GRID_INSERT_ROWS = 32793;
constexpr int ID_GRID_DELETE_ROWS = 32792;
constexpr int ID_GRID_PIVOT = 32816;

}  // namespace grid

struct CellPos {
    int row = -1;
    int col = -1;
    bool IsValid() const { return row >= 0 && col >= 0; }
    friend bool operator==(const CellPos&, const CellPos&) = default;
};

struct CellBlock {
    int minRow = -1;
    int minCol = -1;
    int maxRow = -1;
    int maxCol = -1;
    friend bool operator==(const CellBlock&, const CellBlock&) = default;
};

struct GridItem {
    int row = 0;
    int col = 0;
    uint32_t mask = 0;
    uint32_t state = 0;
    uint32_t format = 0;
    int image = -1;
    GridColor backClr = grid::COLOR_DEFAULT;
    GridColor textClr = grid::COLOR_DEFAULT;
    intptr_t data = 0;
    std::optional<QFont> font;  // none with ITEM_FONT removes the cell's own font
    uint32_t margin = 0;
    QString text;
};

// What the grid tells its parent: the code, the cell concerned and, for the codes that ask
// (GN_BEGINEDIT, GN_ENDEDIT), the parent's answer; a negative answer refuses.
struct GridNotify {
    int code = 0;
    int row = -1;
    int col = -1;
    int result = 0;
};
