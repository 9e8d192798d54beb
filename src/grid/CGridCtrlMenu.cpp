// The right-click menu every grid carries, and its row commands.
#include <QAction>
#include <QMenu>

#include "grid/CGridCtrl.h"
#include "grid/CINSERTROWSDLG.h"

using namespace grid;

namespace {

// Rows at or below this index are on the first screen; appending past it scrolls.
constexpr int kFirstScreenLastRow = 19;

}  // namespace

// Returns a new menu that the caller owns, with a separator between each pair of items. Each
// action stores its command id in its data, and OnContextCommand reads that id.
QMenu* CGridCtrl::CreateContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("gridContextMenu"));
    const struct {
        int id;
        const char16_t* caption;
    } items[] = {
        {ID_GRID_CUT, u"剪切"},
        {ID_GRID_COPY, u"复制"},
        {ID_GRID_PASTE, u"粘贴"},
        {ID_GRID_PASTE_SINGLE, u"粘贴(单列去符号)"},
        {ID_GRID_INSERT_ROW, u"插入一行"},
        {ID_GRID_INSERT_ROWS, u"插入指定行"},
        {ID_GRID_DELETE_ROWS, u"删除选中行"},
        {ID_GRID_PIVOT, u"列数据透视"},
    };
    bool first = true;
    for (const auto& item : items) {
        if (!first)
            menu->addSeparator();
        first = false;
        QAction* action = menu->addAction(QString::fromUtf16(item.caption));
        action->setData(item.id);
    }
    return menu;
}

int CGridCtrl::ExecContextMenu(QMenu& menu, QPoint globalPos)
{
    QAction* chosen = menu.exec(globalPos);
    // 0 means the menu was dismissed, and OnRButtonUp then runs no command.
    return chosen ? chosen->data().toInt() : 0;
}

void CGridCtrl::OnContextCommand(int id)
{
    switch (id) {
    case ID_GRID_CUT:
        CutSelection();
        break;
    case ID_GRID_COPY:
        CopySelection();
        break;
    case ID_GRID_PASTE:
        PasteAtSelection();
        break;
    case ID_GRID_PASTE_SINGLE:
        // The flag makes the paste single-column; OnRButtonUp clears it at the next right click.
        m_singleColumnPaste = true;
        PasteAtSelection();
        break;
    case ID_GRID_INSERT_ROW:
        AppendRows(1);
        break;
    case ID_GRID_INSERT_ROWS: {
        CINSERTROWSDLG dialog(this);
        dialog.exec();
        // RowCount is read once the dialog closes, and only a count of 1 or more appends rows.
        const int count = dialog.RowCount;
        if (count >= 1)
            AppendRows(count);
        break;
    }
    case ID_GRID_DELETE_ROWS:
        DeleteSelectedRows();
        break;
    case ID_GRID_PIVOT:
        emit WM_GRID_PIVOT();
        break;
    default:
        break;
    }
}

void CGridCtrl::AppendRows(int count)
{
    if (count < 1)
        return;
    const int oldRows = m_rows;
    SetRows(m_rows + count);
    // One new row scrolls to the new last row; several scroll to the first new one. From 30 rows,
    // adding 5 gives shown = 30, which is over 19, so row 30 is brought into view.
    const int shown = count == 1 ? m_rows - 1 : oldRows;
    if (shown > kFirstScreenLastRow)
        EnsureCellVisible(shown, 1);
    RenumberRows(true);
    emit WM_GRID_ROWS_ADDED();
    viewport()->repaint();
}

void CGridCtrl::DeleteSelectedRows()
{
    // Removes every row inside the selection's bounding box, even rows with no selected cell. An
    // empty selection has maxRow -1 and is rejected.
    const CellBlock block = SelectedBlock();
    if (block.minRow < 0 || block.maxRow < 0 || block.maxRow >= m_rows || block.minCol < 0)
        return;
    std::vector<int> rows;
    // Indices go from high to low, so removing one row does not shift those still to be removed.
    for (int r = block.maxRow; r >= block.minRow; --r)
        rows.push_back(r);
    RemoveRows(std::move(rows));
    RenumberRows(false);
    viewport()->repaint();
}

void CGridCtrl::RenumberRows(bool centre)
{
    // Row 0 is skipped. Each row's column 0 gets its own index as text, and appended rows also get
    // centred alignment.
    for (int r = 1; r < m_rows; ++r) {
        CGridCellBase* cell = CellAt(r, 0);
        if (!cell)
            continue;
        cell->SetText(QString::number(r));
        MarkModified(r, 0);
        if (centre)
            cell->SetFormat(cell->GetFormat() | DT_CENTER | DT_VCENTER);
    }
}
