// Copying the selection out as tab-separated text and pasting such text in.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>

#include "grid/CGridCtrl.h"

using namespace grid;

void CGridCtrl::GuardedCellUpdate(int row, int col, const QString& text)
{
    CGridCellBase* cell = CellAt(row, col);
    if (!m_editable || !cell || cell->IsReadOnly())
        return;
    GridNotify begin{grid::GN_BEGINEDIT, row, col, 0};
    emit GN_BEGINEDIT(begin);
    if (begin.result < 0)
        return;
    // Read again: the handler may have looked at other cells (see CellAt).
    if (m_store.TextView(row, col) == text)
        return;
    AcceptOrRollBack(row, col, text, CellText(row, col));
}

QString CGridCtrl::BuildClipboardText() const
{
    const CellBlock block = SelectedBlock();
    if (block.minRow < 0 || block.minCol < 0 || block.maxRow < 0 || block.maxCol < 0 ||
        block.maxRow >= m_rows || block.maxCol >= m_cols)
        return QString();
    QString text = QStringLiteral("");  // empty, not null: a selection of empty cells copies
    for (int r = block.minRow; r <= block.maxRow; ++r) {
        if (m_rowHeights[size_t(r)] <= 0)
            continue;
        for (int c = block.minCol; c <= block.maxCol; ++c) {
            if (m_colWidths[size_t(c)] <= 0)
                continue;
            const CGridCellBase* cell = CellAt(r, c);
            if (cell && cell->IsSelected())
                text += cell->GetText();
            if (c != block.maxCol)
                text += QLatin1Char('\t');
        }
        if (r != block.maxRow)
            text += QStringLiteral("\r\n");
    }
    return text;
}

void CGridCtrl::CopySelection()
{
    const QString text = BuildClipboardText();
    if (!text.isNull())
        QApplication::clipboard()->setText(text);
}

void CGridCtrl::CutSelection()
{
    if (!m_editable)
        return;
    CopySelection();
    ClearSelectedCells();
}

void CGridCtrl::ClearSelectedCells()
{
    if (!m_editable)
        return;
    std::vector<CellPos> cells;
    cells.reserve(m_selected.size());
    for (const auto& [key, pos] : m_selected)
        cells.push_back(pos);
    for (const CellPos& pos : cells)
        GuardedCellUpdate(pos.row, pos.col, QString());
}

void CGridCtrl::PasteAtSelection()
{
    if (!m_editable)
        return;
    CellPos target;
    const CellBlock block = SelectedBlock();
    if (CellAt(block.minRow, block.minCol) && block.maxRow >= 0)
        target = CellPos{block.minRow, block.minCol};
    else if (CellAt(m_focusCell.row, m_focusCell.col))
        target = m_focusCell;
    else
        target = TopLeftNonFixedCell();
    CGridCellBase* cell = CellAt(target.row, target.col);
    if (!cell)
        return;
    if (cell->IsEditing()) {
        // An open editor takes the text itself; the grid changes when the edit ends.
        if (auto* edit = qobject_cast<QLineEdit*>(cell->GetEditWnd())) {
            edit->paste();
            return;
        }
    }
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data && data->hasText())
        PasteText(target.row, target.col, data->text());
    emit WM_GRID_PASTED();
}

bool CGridCtrl::PasteText(int row, int col, const QString& clipboardText)
{
    CGridCellBase* target = CellAt(row, col);
    if (!target || !m_editable || target->IsReadOnly() || clipboardText.isNull())
        return false;
    QString s = clipboardText;
    const int nul = int(s.indexOf(QChar(0)));
    if (nul >= 0)
        s.truncate(nul);
    if (!m_singleColumnPaste) {
        s.replace(QStringLiteral("\t\"\t"), QStringLiteral("\t"));
    } else {
        s.remove(QLatin1Char('\t'));
        s.remove(QLatin1Char('"'));
    }
    // Enumeration commas and quotation marks copied from documents never belong in the data.
    for (const char16_t ch : {u'、', u'’', u'‘', u'\'', u'“', u'”', u'"'})
        s.remove(QChar(ch));

    const QStringView all(s);
    qsizetype pos = 0;
    int line = 0;
    for (;;) {
        const qsizetype lf = all.indexOf(QLatin1Char('\n'), pos);
        QStringView rest = lf < 0 ? all.mid(pos) : all.mid(pos, lf - pos);
        int r = row + line;
        while (r < m_rows && m_rowHeights[size_t(r)] <= 0) {
            ++r;
            ++line;
        }
        int field = 0;
        while (!rest.isEmpty()) {
            const qsizetype tab = rest.indexOf(QLatin1Char('\t'));
            const QStringView text = tab < 0 ? rest : rest.left(tab);
            int c = col + field;
            while (c < m_cols && m_colWidths[size_t(c)] <= 0) {
                ++c;
                ++field;
            }
            if (r < m_rows && c < m_cols) {
                GuardedCellUpdate(r, c, text.trimmed().toString());
                const uint32_t state = CellState(r, c);
                if (state & CELL_SELECTED) {
                    SetCellState(r, c, state & ~CELL_SELECTED);
                    InvalidateCellRect(r, c);
                }
            }
            rest = tab < 0 ? QStringView() : rest.mid(tab + 1);
            ++field;
        }
        ++line;
        if (lf < 0)
            break;
        pos = lf + 1;
    }
    return true;
}
