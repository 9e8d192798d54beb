/*
 * Applies the ColumnChecks rules to the main grid and shows the verdicts as cell back colours. A
 * whole-column check copies the column's texts from row 1 and asks CheckColumn for one verdict per
 * text. MarkCell then writes the text and the colour back, and a cell becomes a combo cell where
 * the verdict asks for it and the rule has choices. ApplyColumnTypes checks every data column,
 * RecheckFocusCell only what an edit touched, and MarkDuplicateIds redoes the green marks.
 */
#include "workspace/GridChecks.h"

#include "grid/CGridCellBase.h"
#include "grid/CGridCellCombo.h"
#include "grid/CGridCtrl.h"

namespace workspace {

namespace {

constexpr int kIdColumnWidth = 140;
constexpr int kFirstDataColumn = 3;

ColumnRule RuleOfColumn(const QStringList& keywords, int col)
{
    // Grid column 3 maps to keyword 0; value() gives an empty keyword past the end of the list.
    return RuleFor(keywords.value(col - kFirstDataColumn));
}

QStringList ColumnTexts(const CGridCtrl& grid, int col)
{
    QStringList texts;
    // A grid with no rows reserves 0 instead of a negative count.
    texts.reserve(std::max(grid.Rows() - 1, 0));
    for (int r = 1; r < grid.Rows(); ++r)
        texts << grid.CellText(r, col);
    return texts;
}

// Writes back the verdicts of a whole-column check (rows from 1).
void ApplyVerdicts(CGridCtrl& grid, int col, const ColumnRule& rule, const QStringList& texts,
                   const std::vector<CellVerdict>& verdicts)
{
    for (size_t i = 0; i < verdicts.size(); ++i) {
        const CellVerdict& v = verdicts[i];
        // A cell with the verdict None keeps both its colour and its cell class.
        if (v.mark == CellMark::None)
            continue;
        const int row = static_cast<int>(i) + 1;
        if (v.toCombo && rule.choices) {
            // The class is changed before the cast, so the cast finds a combo cell there to
            // receive the options.
            grid.ChangeCellClass(row, col, &CGridCellCombo::Class);
            if (auto* combo = dynamic_cast<CGridCellCombo*>(grid.CellAt(row, col))) {
                combo->SetComboOptions(*rule.choices);
                combo->SetComboStyle(2);
            }
        }
        // Verdict i belongs to grid row i + 1, because the texts start at row 1.
        MarkCell(grid, row, col, texts.at(static_cast<qsizetype>(i)), v.mark);
    }
}

void CheckWholeColumn(CGridCtrl& grid, int col, const ColumnRule& rule)
{
    QStringList texts = ColumnTexts(grid, col);
    const std::vector<CellVerdict> verdicts = CheckColumn(rule, texts);
    ApplyVerdicts(grid, col, rule, texts, verdicts);
}

}  // namespace

void MarkCell(CGridCtrl& grid, int row, int col, const QString& text, CellMark mark)
{
    GridItem item;
    item.row = row;
    item.col = col;
    item.mask = grid::ITEM_TEXT | grid::ITEM_BACKCOLOR;
    item.text = text;
    item.backClr = mark == CellMark::Error ? MarkError : mark == CellMark::Duplicate ? MarkDuplicate : MarkClear;
    grid.ApplyItem(item);
}

void ApplyChoiceList(CGridCtrl& grid, int col, const QStringList& choices)
{
    // The rule points at the caller's choices, which only have to live until this call returns.
    CheckWholeColumn(grid, col, ColumnRule{ColumnKind::Choice, &choices});
}

void ApplyColumnTypes(CGridCtrl& grid, const QStringList& keywords)
{
    for (int c = kFirstDataColumn; c < grid.Columns(); ++c) {
        const ColumnRule rule = RuleOfColumn(keywords, c);
        if (rule.kind == ColumnKind::Plain)
            continue;
        CheckWholeColumn(grid, c, rule);
        // Only ID columns are widened; the scroll bars are recomputed because the total width has
        // changed.
        if (rule.IsIdNumber()) {
            grid.SetColumnWidthAt(c, kIdColumnWidth);
            grid.UpdateScrollBars();
        }
    }
    grid.viewport()->update();
}

void RecheckFocusCell(CGridCtrl& grid, const QStringList& keywords)
{
    const CellPos focus = grid.FocusCell();
    if (focus.col >= kFirstDataColumn && focus.row >= 1 && focus.row < grid.Rows() && focus.col < grid.Columns()) {
        const ColumnRule rule = RuleOfColumn(keywords, focus.col);
        // An ID cell is rechecked on its own, a choice or required column is checked whole, and
        // other kinds are left alone.
        if (rule.IsIdNumber()) {
            QString text = grid.CellText(focus.row, focus.col);
            const CellMark mark = RecheckIdNumber(text);
            MarkCell(grid, focus.row, focus.col, text, mark);
        } else if (rule.kind == ColumnKind::Choice || rule.kind == ColumnKind::Required) {
            CheckWholeColumn(grid, focus.col, rule);
        }
    }
    grid.viewport()->update();
}

void MarkDuplicateIds(CGridCtrl& grid, const QStringList& keywords)
{
    for (int c = kFirstDataColumn; c < grid.Columns(); ++c) {
        if (RuleOfColumn(keywords, c).kind != ColumnKind::UniqueIdNumber)
            continue;
        const QStringList texts = ColumnTexts(grid, c);
        for (int r = 1; r < grid.Rows(); ++r) {
            const CGridCellBase* cell = grid.CellAt(r, c);
            // Only cells that are still green go back to white, so red error marks stay. Every
            // duplicate found is then coloured green, so a pair that an edit broke up loses its
            // mark.
            if (cell && cell->GetBackClr() == MarkDuplicate)
                MarkCell(grid, r, c, texts.at(r - 1), CellMark::Clear);
        }
        for (const int i : DuplicateIndexes(texts))
            MarkCell(grid, i + 1, c, texts.at(i), CellMark::Duplicate);
    }
    grid.viewport()->update();
}

}  // namespace workspace
