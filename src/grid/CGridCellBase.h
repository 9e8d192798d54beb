#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "grid/GridTypes.h"

class CGridCellBase;
class CGridCtrl;
class CGridDefaultCell;
class QPainter;
class QWidget;

// A cell class the grid can create cells of by record (the cell factory, ChangeCellClass).
struct GridCellClass {
    const char* name;
    CGridCellBase* (*create)();
};

// The interface every cell offers the grid. Attributes are abstract here; CGridCell stores them.
class CGridCellBase {
public:
    CGridCellBase() = default;
    virtual ~CGridCellBase() = default;
    CGridCellBase(const CGridCellBase&) = delete;
    CGridCellBase& operator=(const CGridCellBase&) = delete;

    virtual const GridCellClass* GetRuntimeClass() const = 0;

    virtual void SetText(const QString& text) = 0;
    virtual void SetImage(int image) = 0;
    virtual void SetData(intptr_t data) = 0;
    virtual void SetState(uint32_t state) { m_state = state; }
    virtual void SetFormat(uint32_t format) = 0;
    virtual void SetTextClr(GridColor color) = 0;
    virtual void SetBackClr(GridColor color) = 0;
    virtual void SetFont(const QFont* font) = 0;
    virtual void SetMargin(uint32_t margin) = 0;
    virtual void SetGrid(CGridCtrl* grid) = 0;
    virtual void SetCoords(int row, int col);

    virtual QString GetText() const = 0;
    virtual QString GetTipText() const { return GetText(); }
    virtual int GetImage() const = 0;
    virtual intptr_t GetData() const = 0;
    virtual uint32_t GetState() const { return m_state; }
    virtual uint32_t GetFormat() const = 0;
    virtual GridColor GetTextClr() const = 0;
    virtual GridColor GetBackClr() const = 0;
    // The cell's own font, or nullptr when it takes the default cell's.
    virtual const QFont* GetFont() const = 0;
    // The font the cell draws with: its own or its default cell's.
    virtual QFont GetFontObject() const = 0;
    virtual CGridCtrl* GetGrid() const = 0;
    virtual QWidget* GetEditWnd() const = 0;
    virtual uint32_t GetMargin() const = 0;
    virtual CGridDefaultCell* GetDefaultCell() const;
    virtual bool IsDefaultFont() const = 0;
    virtual bool IsEditing() const = 0;

    bool IsFocused() const { return GetState() & grid::CELL_FOCUSED; }
    bool IsFixed() const { return GetState() & grid::CELL_FIXED; }
    bool IsFixedCol() const { return GetState() & grid::CELL_FIXEDCOL; }
    bool IsFixedRow() const { return GetState() & grid::CELL_FIXEDROW; }
    bool IsSelected() const { return GetState() & grid::CELL_SELECTED; }
    bool IsReadOnly() const { return GetState() & grid::CELL_READONLY; }
    bool IsModified() const { return GetState() & grid::CELL_MODIFIED; }

    virtual void CopyFrom(const CGridCellBase& other);
    virtual void Reset() { m_state = 0; }

    // Paints the cell into `rect` (inclusive right/bottom edges as the grid lays them out);
    // `erase` fills the background even when the cell's colour is the default one.
    virtual bool Draw(QPainter& painter, int row, int col, QRect rect, bool erase);
    virtual QRect GetTextRect(QRect cellRect) const;
    virtual QRect GetTipTextRect(QRect cellRect) const { return GetTextRect(cellRect); }
    virtual QSize GetTextExtent(const QString& text) const;
    virtual QSize GetCellExtent() const;

    // Opens an in-place editor over `rect`; the grid calls this after its checks.
    virtual bool Edit(int row, int col, QRect rect, QPoint point, uint32_t key, const QString& typed);
    virtual bool ValidateEdit(const QString&) { return true; }
    virtual void EndEdit() {}
    virtual void OnEndEdit() {}

    virtual void OnMouseEnter() {}
    virtual void OnMouseOver() {}
    virtual void OnMouseLeave() {}
    virtual void OnClick(QPoint) {}
    virtual void OnClickDown(QPoint) {}
    virtual void OnRClick(QPoint) {}
    virtual void OnDblClick(QPoint) {}
    virtual bool OnSetCursor();

protected:
    // Draws the text part; a combo cell first reserves room for its button.
    virtual void DrawContent(QPainter& painter, int row, int col, QRect rect);

private:
    uint32_t m_state = 0;
};
