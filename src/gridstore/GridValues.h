#pragma once

// The values a cell holds, without any widget or font type: shared by the grid and its store.
#include <cstdint>

// Colours are stored as 0x00BBGGRR, the layout other parts of the program compare marks in.
using GridColor = uint32_t;

constexpr GridColor GridRgb(int r, int g, int b)
{
    return GridColor(uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16));
}

namespace grid {

constexpr GridColor COLOR_DEFAULT = 0xFF000000u;  // take the colour of the category's default cell

// Cell state bits.
constexpr uint32_t CELL_FOCUSED = 0x01;
constexpr uint32_t CELL_SELECTED = 0x02;
constexpr uint32_t CELL_DROPHILITED = 0x04;
constexpr uint32_t CELL_READONLY = 0x08;
constexpr uint32_t CELL_FIXED = 0x10;
constexpr uint32_t CELL_FIXEDROW = 0x20;
constexpr uint32_t CELL_FIXEDCOL = 0x40;
constexpr uint32_t CELL_MODIFIED = 0x80;

// A cell's format or margin that takes its default cell's.
constexpr uint32_t FORMAT_DEFAULT = 0xFFFFFFFFu;
constexpr uint32_t MARGIN_DEFAULT = 0xFFFFFFFFu;

// Text drawing flags of a cell's format.
constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_WORDBREAK = 0x10;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_NOPREFIX = 0x800;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

// Grid lines.
constexpr int LINES_NONE = 0;
constexpr int LINES_HORZ = 1;
constexpr int LINES_VERT = 2;
constexpr int LINES_BOTH = 3;

}  // namespace grid
