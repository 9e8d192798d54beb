/*
 * Gives a grid cell a drop-down editor. Edit opens a CInPlaceList over the cell, built from this
 * cell's options and style. DrawContent paints a combo arrow button at the cell's right edge while
 * the grid and the cell are editable, and narrows the text area to leave room for it. The button's
 * side is the style's scroll-bar extent, which GetCellExtent also adds to the cell's size.
 * CopyFrom takes the options and style only when the source is itself a combo cell.
 */
#include "grid/CGridCellCombo.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "grid/CGridCtrl.h"
#include "grid/CComboEdit.h"
#include "grid/CInPlaceList.h"

const GridCellClass CGridCellCombo::Class{"CGridCellCombo", &CGridCellCombo::Create};

CGridCellBase* CGridCellCombo::Create()
{
    return new CGridCellCombo;
}

namespace {

int ScrollBarExtent()
{
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

}  // namespace

void CGridCellCombo::CopyFrom(const CGridCellBase& other)
{
    CGridCell::CopyFrom(other);
    if (auto* combo = dynamic_cast<const CGridCellCombo*>(&other)) {
        m_options = combo->m_options;
        m_style = combo->m_style;
    }
}

QWidget* CGridCellCombo::GetEditWnd() const
{
    auto* list = qobject_cast<CInPlaceList*>(CGridCell::GetEditWnd());
    // Style 3 hands back no edit widget; other styles expose the list's edit part, and a cell with
    // no open list gives null.
    if (!list || m_style == 3)
        return nullptr;
    return list->EditPart();
}

bool CGridCellCombo::Edit(int row, int col, QRect rect, QPoint, uint32_t key, const QString& typed)
{
    CGridCtrl* grid = GetGrid();
    // A second Edit while one is open opens nothing and just reports true.
    if (!grid || IsEditing())
        return IsEditing();
    SetEditing(true);
    auto* list = new CInPlaceList(grid, rect, m_style, m_options, row, col, GetText(), key, typed);
    grid->SetEditorWindow(list);
    list->Start();
    return true;
}

QSize CGridCellCombo::GetCellExtent() const
{
    QSize size = CGridCell::GetCellExtent();
    // The button sits beside the text, so it widens the cell and sets its minimum height: with an
    // extent of 16, a 80x12 extent becomes 96x16.
    size.rwidth() += ScrollBarExtent();
    size.setHeight(std::max(size.height(), ScrollBarExtent()));
    return size;
}

void CGridCellCombo::DrawContent(QPainter& painter, int row, int col, QRect rect)
{
    CGridCtrl* grid = GetGrid();
    if (IsEditing())
        return;  // the open list covers the cell
    const int button = ScrollBarExtent();
    if (grid && grid->IsEditable() && !IsReadOnly() && rect.width() > button &&
        rect.height() > button) {
        QStyleOptionComboBox option;
        option.initFrom(grid->viewport());
        // The button is a square at the right edge: for a rect spanning x 0 to 99 and extent 16 it
        // covers 84 to 99, and the text keeps 0 to 83.
        const QRect buttonRect(rect.right() - button + 1, rect.top(), button, button);
        option.rect = buttonRect;
        option.subControls = QStyle::SC_ComboBoxArrow;
        option.editable = false;
        option.frame = false;
        QApplication::style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter);
        option.rect = buttonRect.adjusted(2, 2, -2, -2);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter);
        rect.setRight(buttonRect.left() - 1);
    }
    CGridCell::DrawContent(painter, row, col, rect);
}
