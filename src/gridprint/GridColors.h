/*
 * Converts the grid's packed colours to and from QColor: red in the low byte, then green, then
 * blue; higher bits are ignored.
 */
#pragma once

#include <QColor>

#include "gridstore/GridValues.h"

inline QColor ToQColor(GridColor color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

inline GridColor FromQColor(const QColor& color)
{
    return GridRgb(color.red(), color.green(), color.blue());
}
