// Copying the selection out as tab-separated text and pasting such text in.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMimeData>
#include <new>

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

namespace {

// The clipboard text cleaned of what never belongs in the data: in the normal mode a field that
// is nothing but a double quote goes with one of its tabs; in the single-column mode the tabs go.
// Then enumeration commas and every quotation mark.
QString CleanPastedText(const QString& clipboardText, bool singleColumn)
{
    QString s = clipboardText;
    const qsizetype nul = s.indexOf(QChar(0));
    if (nul >= 0)
        s.truncate(nul);
    if (!singleColumn)
        s.replace(QStringLiteral("\t\"\t"), QStringLiteral("\t"));
    // What is left to do only removes characters: one pass does it.
    const auto removed = [singleColumn](char16_t ch) {
        switch (ch) {
        case u'\t':
            return singleColumn;
        case u'、':
        case u'’':
        case u'‘':
        case u'\'':
        case u'“':
        case u'”':
        case u'"':
            return true;
        default:
            return false;
        }
    };
    char16_t* out = reinterpret_cast<char16_t*>(s.data());
    const char16_t* end = out + s.size();
    char16_t* kept = out;
    for (const char16_t* in = out; in != end; ++in)
        if (!removed(*in))
            *kept++ = *in;
    s.truncate(kept - out);
    return s;
}

}  // namespace

bool CGridCtrl::PasteText(int row, int col, const QString& clipboardText)
{
    CGridCellBase* target = CellAt(row, col);
    if (!target || !m_editable || target->IsReadOnly() || clipboardText.isNull())
        return false;
    // Everything the paste needs is made before the first cell changes, so that running out of
    // memory leaves the grid as it was.
    QString s;
    std::vector<PastedField> fields;
    try {
        s = CleanPastedText(clipboardText, m_singleColumnPaste);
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
            while (!rest.isEmpty() && r < m_rows) {
                const qsizetype tab = rest.indexOf(QLatin1Char('\t'));
                const QStringView text = tab < 0 ? rest : rest.left(tab);
                int c = col + field;
                while (c < m_cols && m_colWidths[size_t(c)] <= 0) {
                    ++c;
                    ++field;
                }
                if (c < m_cols)
                    fields.push_back(PastedField{r, c, text.trimmed()});
                rest = tab < 0 ? QStringView() : rest.mid(tab + 1);
                ++field;
            }
            ++line;
            if (lf < 0 || row + line >= m_rows)
                break;
            pos = lf + 1;
        }
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return false;
    }

    static const QMetaMethod beginEdit = QMetaMethod::fromSignal(&CGridCtrl::GN_BEGINEDIT);
    static const QMetaMethod endEdit = QMetaMethod::fromSignal(&CGridCtrl::GN_ENDEDIT);
    if (isSignalConnected(beginEdit) || isSignalConnected(endEdit))
        return PasteCellByCell(fields);
    return PasteInRows(fields);
}

bool CGridCtrl::PasteCellByCell(const std::vector<PastedField>& fields)
{
    // Handlers of the edit notifications see every cell as an edit of its own, its new text in
    // place while they are asked. The rows get their room first, so that the texts going in
    // (and back, when a handler refuses) need no memory.
    try {
        for (size_t i = 0; i < fields.size();) {
            const int r = fields[i].row;
            qsizetype extra = 0;
            for (; i < fields.size() && fields[i].row == r; ++i)
                extra += fields[i].text.size();
            m_store.ReserveText(r, extra);
        }
        for (const PastedField& f : fields) {
            GuardedCellUpdate(
                f.row, f.col,
                QString::fromRawData(reinterpret_cast<const QChar*>(f.text.data()), f.text.size()));
            const uint32_t state = CellState(f.row, f.col);
            if (state & CELL_SELECTED) {
                SetCellState(f.row, f.col, state & ~CELL_SELECTED);
                InvalidateCellRect(f.row, f.col);
            }
        }
    } catch (const std::bad_alloc&) {
        // Only a handler's own work can get here; the cells before it keep their new texts.
        ReportOutOfMemory();
        return false;
    }
    return true;
}

bool CGridCtrl::PasteInRows(const std::vector<PastedField>& fields)
{
    // The guarded update's decisions, cell by cell: read-only and unchanged cells stay as they
    // are, a text its cell refuses is not put in (the cell counts as edited all the same, as
    // after an edit rolled back). The rows' new texts are all made before any goes in.
    enum : uint8_t { kKept, kWritten, kRefused };
    std::vector<uint8_t> outcome;
    grid::GridTextBatch batch;
    try {
        outcome.resize(fields.size(), kKept);
        std::vector<ColumnText> cells;
        for (size_t i = 0; i < fields.size();) {
            const int r = fields[i].row;
            cells.clear();
            for (; i < fields.size() && fields[i].row == r; ++i) {
                const PastedField& f = fields[i];
                if ((m_store.State(f.row, f.col) & CELL_READONLY) || m_store.TextView(f.row, f.col) == f.text)
                    continue;
                if (CGridCellBase* object = ObjectAt(f.row, f.col)) {
                    if (!object->ValidateEdit(f.text.toString())) {
                        outcome[i] = kRefused;
                        continue;
                    }
                }
                outcome[i] = kWritten;
                cells.push_back(ColumnText{f.col, f.text});
            }
            m_store.PrepareRow(batch, r, cells.data(), int(cells.size()));
        }
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return false;
    }
    m_store.Commit(batch);

    // Modified flags, the selection and one repaint of whatever part of the paste is in view.
    const CellBlock visible = VisibleNonFixedBlock();
    const auto inView = [&](int r, int c) {
        return (r < m_fixedRows || (r >= visible.minRow && r <= visible.maxRow)) &&
               (c < m_fixedCols || (c >= visible.minCol && c <= visible.maxCol));
    };
    QRect dirty;
    for (size_t i = 0; i < fields.size(); ++i) {
        const PastedField& f = fields[i];
        bool changed = outcome[i] != kKept;
        if (changed)
            MarkModified(f.row, f.col);
        if (outcome[i] == kWritten)
            AnnounceAccessible(QAccessible::NameChanged, CellPos{f.row, f.col});
        if (const uint32_t state = m_store.State(f.row, f.col); state & CELL_SELECTED) {
            SetCellState(f.row, f.col, state & ~CELL_SELECTED);
            changed = true;
        }
        if (changed && m_allowDraw && inView(f.row, f.col))
            if (const auto rect = CellRect(f.row, f.col))
                dirty |= rect->adjusted(0, 0, 1, 1);
    }
    if (!dirty.isEmpty())
        viewport()->update(dirty);
    return true;
}
