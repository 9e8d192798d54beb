#pragma once

#include "grid/CGridCell.h"

// One of the four cells from which cells of a category inherit colours, font, format and
// margin; it also holds the default row height and column width.
class CGridDefaultCell : public CGridCell {
public:
    CGridDefaultCell();

    uint32_t GetState() const override { return CGridCell::GetState() | grid::CELL_READONLY; }
    void SetData(intptr_t) override {}
    void SetState(uint32_t) override {}
    void SetCoords(int, int) override {}
    // Stores the font and measures with it: margin, width and height follow from it.
    void SetFont(const QFont* font) override;
    uint32_t GetFormat() const override { return OwnFormat(); }
    uint32_t GetMargin() const override { return OwnMargin(); }
    QFont GetFontObject() const override { return m_fontObject; }
    CGridDefaultCell* GetDefaultCell() const override { return nullptr; }

    uint32_t GetStyle() const { return m_style; }
    void SetStyle(uint32_t style) { m_style = style; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    void SetWidth(int width) { m_width = width; }
    void SetHeight(int height) { m_height = height; }

private:
    QFont m_fontObject;
    int m_width = 40;
    int m_height = 16;
    uint32_t m_style = 0;
};
