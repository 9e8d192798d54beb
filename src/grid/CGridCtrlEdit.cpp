// In-place editing: when an editor opens, and what happens to its text when it ends.
#include <QGuiApplication>
#include <QLineEdit>

#include "grid/CGridCtrl.h"
#include "grid/CInPlaceEdit.h"
#include "grid/CInPlaceList.h"

using namespace grid;

void CGridCtrl::BeginCellEdit(int row, int col, QPoint point, uint32_t key, const QString& typed)
{
    HideTitleTip();
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols || !m_editable)
        return;
    CGridCellBase* cell = CellAt(row, col);
    if (!cell || cell->IsReadOnly())
        return;
    EnsureCellVisible(row, col);
    if (!IsCellVisible(row, col))
        return;
    const auto rect = CellRect(row, col);
    if (!rect)
        return;
    if (!cell->IsEditing()) {
        GridNotify notify{grid::GN_BEGINEDIT, row, col, 0};
        emit GN_BEGINEDIT(notify);
        if (notify.result < 0)
            return;
    }
    // The editor leaves the grid line on the cell's right and bottom visible. The cell is asked
    // for again: the parent's handler may have looked at many cells meanwhile (see CellAt).
    if ((cell = CellAt(row, col)))
        cell->Edit(row, col, rect->adjusted(0, 0, -1, -1), point, key, typed);
}

void CGridCtrl::AcceptOrRollBack(int row, int col, const QString& text, const QString& old)
{
    m_store.SetText(row, col, text);
    MarkModified(row, col);
    bool accepted = CheckCellEdit(row, col, text);
    if (accepted) {
        GridNotify notify{grid::GN_ENDEDIT, row, col, 0};
        emit GN_ENDEDIT(notify);
        accepted = notify.result >= 0;
    }
    if (accepted) {
        MarkModified(row, col);
        RedrawCellAt(row, col);
        AnnounceAccessible(QAccessible::NameChanged, CellPos{row, col});
    } else {
        m_store.SetText(row, col, old);
        MarkModified(row, col);
    }
}

bool CGridCtrl::CheckCellEdit(int row, int col, const QString& text)
{
    CGridCellBase* cell = CellAt(row, col);
    return cell ? cell->ValidateEdit(text) : true;
}

void CGridCtrl::FinishCellEdit(int row, int col, const QString& text)
{
    const QString old = CellText(row, col);
    if (CellAt(row, col) && text != old)
        AcceptOrRollBack(row, col, text, old);
    // Asked for again after the handlers of the edit have run (see CellAt).
    if (CGridCellBase* cell = CellAt(row, col))
        cell->OnEndEdit();
    RedrawCellAt(row, col);
    emit WM_GRID_EDITED();
}

void CGridCtrl::StopEditing()
{
    QWidget* editor = m_editor;
    if (!editor)
        return;
    if (auto* edit = qobject_cast<CInPlaceEdit*>(editor))
        edit->EndEdit();
    else if (auto* list = qobject_cast<CInPlaceList*>(editor))
        list->EndEdit();
}

void CGridCtrl::OnEndInPlaceEdit(int row, int col, const QString& text, uint32_t lastKey)
{
    FinishCellEdit(row, col, text);
    const bool moves = lastKey == KEY_TAB || (lastKey >= KEY_PRIOR && lastKey <= KEY_DOWN);
    if (!moves)
        return;
    // The key that ended the edit moves the focus, and the next cell opens with it.
    Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    HandleKey(lastKey, mods, nullptr);
    if (m_focusCell.IsValid())
        BeginCellEdit(m_focusCell.row, m_focusCell.col, QPoint(-1, -1), lastKey);
}
