#pragma once

#include "grid/CGridCellBase.h"

// The ordinary text cell. Kept small: a grid of a county summary holds millions of them, so a
// cell stores only what differs from its default cell and the font only when it has its own.
class CGridCell : public CGridCellBase {
public:
    static const GridCellClass Class;
    static CGridCellBase* Create();

    CGridCell() = default;
    ~CGridCell() override;

    const GridCellClass* GetRuntimeClass() const override { return &CGridCell::Class; }

    void SetText(const QString& text) override { m_text = text; }
    void SetImage(int image) override { m_image = image; }
    void SetData(intptr_t data) override { m_data = data; }
    void SetFormat(uint32_t format) override { m_format = format; }
    void SetTextClr(GridColor color) override { m_textClr = color; }
    void SetBackClr(GridColor color) override { m_backClr = color; }
    void SetFont(const QFont* font) override;
    void SetMargin(uint32_t margin) override { m_margin = margin; }
    void SetGrid(CGridCtrl* grid) override { m_grid = grid; }

    QString GetText() const override { return m_text; }
    int GetImage() const override { return m_image; }
    intptr_t GetData() const override { return m_data; }
    uint32_t GetFormat() const override;
    GridColor GetTextClr() const override { return m_textClr; }
    GridColor GetBackClr() const override { return m_backClr; }
    const QFont* GetFont() const override;
    QFont GetFontObject() const override;
    CGridCtrl* GetGrid() const override { return m_grid; }
    QWidget* GetEditWnd() const override;
    uint32_t GetMargin() const override;
    bool IsDefaultFont() const override { return !m_font; }
    bool IsEditing() const override { return m_editing; }

    void Reset() override;
    void EndEdit() override;
    void OnEndEdit() override;
    bool Edit(int row, int col, QRect rect, QPoint point, uint32_t key, const QString& typed) override;

    void SetEditing(bool editing) { m_editing = editing; }

protected:
    // The own values, with the "use the default" markers (for subclasses that resolve them).
    uint32_t OwnFormat() const { return m_format; }
    uint32_t OwnMargin() const { return m_margin; }

private:
    QString m_text;
    intptr_t m_data = 0;
    CGridCtrl* m_grid = nullptr;
    std::unique_ptr<QFont> m_font;
    uint32_t m_format = grid::FORMAT_DEFAULT;
    GridColor m_textClr = grid::COLOR_DEFAULT;
    GridColor m_backClr = grid::COLOR_DEFAULT;
    uint32_t m_margin = grid::MARGIN_DEFAULT;
    int m_image = -1;
    bool m_editing = false;
};
