#pragma once

#include "grid/CGridCellBase.h"
#include "gridstore/GridCellStore.h"

// The ordinary text cell. A cell standing on its own keeps its values itself; a cell in a grid
// keeps them in the grid's dense store (GridCellStore), so that a county summary's millions of
// cells cost a few bytes each, and only cells of a class of their own (combo cells) exist as
// objects at all. CGridCtrl::CellAt explains how long the objects it hands out live.
class CGridCell : public CGridCellBase {
public:
    static const GridCellClass Class;
    static CGridCellBase* Create();

    CGridCell() = default;
    ~CGridCell() override;

    const GridCellClass* GetRuntimeClass() const override { return &CGridCell::Class; }

    void SetText(const QString& text) override;
    void SetImage(int image) override;
    void SetData(intptr_t data) override;
    void SetState(uint32_t state) override;
    void SetFormat(uint32_t format) override;
    void SetTextClr(GridColor color) override;
    void SetBackClr(GridColor color) override;
    void SetFont(const QFont* font) override;
    void SetMargin(uint32_t margin) override;
    void SetGrid(CGridCtrl* grid) override { m_grid = grid; }
    void SetCoords(int row, int col) override;

    QString GetText() const override;
    int GetImage() const override;
    intptr_t GetData() const override;
    uint32_t GetState() const override;
    uint32_t GetFormat() const override;
    GridColor GetTextClr() const override;
    GridColor GetBackClr() const override;
    const QFont* GetFont() const override;
    QFont GetFontObject() const override;
    CGridCtrl* GetGrid() const override { return m_grid; }
    QWidget* GetEditWnd() const override;
    uint32_t GetMargin() const override;
    bool IsDefaultFont() const override;
    bool IsEditing() const override;

    void Reset() override;
    void EndEdit() override;
    void OnEndEdit() override;
    bool Edit(int row, int col, QRect rect, QPoint point, uint32_t key, const QString& typed) override;

    void SetEditing(bool editing);

protected:
    // The own values, with the "use the default" markers (for subclasses that resolve them).
    uint32_t OwnFormat() const;
    uint32_t OwnMargin() const;

private:
    friend class CGridCtrl;
    // Puts the cell's values into `store` at (row, col) and keeps them there from now on.
    void Bind(grid::GridCellStore* store, int row, int col);
    // Reads (row, col) of `store` without taking anything in: how CellAt shows a plain cell.
    void View(CGridCtrl* grid, grid::GridCellStore* store, int row, int col);
    // Takes the values back from the store: the cell stands on its own again.
    void Unbind();
    // Leaves the store without reading from it (the cell is about to go).
    void Forget() { m_store = nullptr; }
    grid::CellAttributes Attributes() const;
    template <typename Change>
    void ChangeAttributes(const Change& change);

    grid::GridCellStore* m_store = nullptr;  // where the values live while the cell is in a grid
    int m_row = -1;
    int m_col = -1;
    CGridCtrl* m_grid = nullptr;
    // The cell's own values, used while it stands on its own.
    QString m_text;
    std::unique_ptr<QFont> m_font;
    grid::CellAttributes m_own;
    uint32_t m_state = 0;
};
