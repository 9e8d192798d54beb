#pragma once

#include "grid/CGridCell.h"

// A cell whose editor is a drop-down list of options (style 2: the text may also be typed;
// style 3: only an option may be chosen).
class CGridCellCombo : public CGridCell {
public:
    static const GridCellClass Class;
    static CGridCellBase* Create();

    const GridCellClass* GetRuntimeClass() const override { return &CGridCellCombo::Class; }

    void SetComboOptions(const QStringList& options) { m_options = options; }
    const QStringList& ComboOptions() const { return m_options; }
    void SetComboStyle(uint32_t style) { m_style = style; }
    uint32_t ComboStyle() const { return m_style; }

    bool Edit(int row, int col, QRect rect, QPoint point, uint32_t key, const QString& typed) override;
    QSize GetCellExtent() const override;
    QWidget* GetEditWnd() const override;
    void CopyFrom(const CGridCellBase& other) override;

protected:
    void DrawContent(QPainter& painter, int row, int col, QRect rect) override;

private:
    QStringList m_options;
    uint32_t m_style = 2;
};
