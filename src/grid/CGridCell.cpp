/*
 * A grid cell whose values live either in its own fields or, once bound, in a GridCellStore at
 * (m_row, m_col); each getter and setter picks one by whether m_store is set. Bind moves the
 * cell's own values into the store and Unbind copies the store's back, while View points at a
 * store without copying anything. In the store a font is an id from the grid (FontId, FontById);
 * an unbound cell keeps its own QFont copy. Format, margin and font fall back to the grid's
 * default cell when the cell has none of its own.
 */
#include "grid/CGridCell.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "grid/CGridCtrl.h"
#include "grid/CGridDefaultCell.h"
#include "grid/CInPlaceEdit.h"

using namespace grid;

const GridCellClass CGridCell::Class{"CGridCell", &CGridCell::Create};

CGridCellBase* CGridCell::Create()
{
    return new CGridCell;
}

CGridCell::~CGridCell() = default;

CellAttributes CGridCell::Attributes() const
{
    return m_store ? m_store->Attributes(m_row, m_col) : m_own;
}

template <typename Change>
void CGridCell::ChangeAttributes(const Change& change)
{
    if (m_store)
        m_store->ChangeAttributes(m_row, m_col, change);
    else
        change(m_own);
}

void CGridCell::Bind(GridCellStore* store, int row, int col)
{
    // The own values are copied first, since once m_store is set every accessor reads the store
    // instead.
    const CellAttributes own = m_own;
    const uint32_t state = m_state;
    const QString text = m_text;
    // Without a grid the font cannot become an id and is stored as 0, the default.
    const uint32_t font = m_font && m_grid ? m_grid->FontId(*m_font) : 0;
    m_store = store;
    m_row = row;
    m_col = col;
    m_store->SetText(row, col, text);
    m_store->SetState(row, col, state);
    m_store->ChangeAttributes(row, col, [&](CellAttributes& a) {
        void* object = a.object;
        a = own;
        // The store keeps the state's bits above the lowest eight in the attributes too. Example:
        // state 0x1234 gives stateHigh 0x1200.
        a.stateHigh = state & ~0xFFu;
        a.font = font;
        // The store's object link survives the bind; every other attribute is replaced by the
        // cell's own.
        a.object = object;
    });
    // The store now holds text and font, so the cell's copies are freed.
    m_text.clear();
    m_font.reset();
}

void CGridCell::View(CGridCtrl* grid, GridCellStore* store, int row, int col)
{
    // Points the cell at the store without copying; the cell's own values are ignored while it is
    // bound.
    m_grid = grid;
    m_store = store;
    m_row = row;
    m_col = col;
}

void CGridCell::Unbind()
{
    if (!m_store)
        return;
    const CellAttributes a = m_store->Attributes(m_row, m_col);
    m_text = m_store->Text(m_row, m_col);
    m_state = m_store->State(m_row, m_col);
    // The font id is turned back into an own QFont copy, which needs the grid.
    if (const QFont* font = a.font && m_grid ? m_grid->FontById(a.font) : nullptr)
        m_font = std::make_unique<QFont>(*font);
    m_own = a;
    // Font id, high state bits and object link mean something only in the store, so the own copy
    // drops them.
    m_own.font = 0;
    m_own.stateHigh = 0;
    m_own.object = nullptr;
    m_store = nullptr;
}

void CGridCell::SetCoords(int row, int col)
{
    // An unbound cell has no position of its own, so only a bound cell follows moved rows.
    if (m_store) {
        m_row = row;
        m_col = col;
    }
}

void CGridCell::SetText(const QString& text)
{
    if (m_store)
        m_store->SetText(m_row, m_col, text);
    else
        m_text = text;
}

QString CGridCell::GetText() const
{
    return m_store ? m_store->Text(m_row, m_col) : m_text;
}

void CGridCell::SetState(uint32_t state)
{
    if (m_store)
        m_store->SetState(m_row, m_col, state);
    else
        m_state = state;
}

uint32_t CGridCell::GetState() const
{
    return m_store ? m_store->State(m_row, m_col) : m_state;
}

void CGridCell::SetImage(int image)
{
    ChangeAttributes([image](CellAttributes& a) { a.image = image; });
}

int CGridCell::GetImage() const
{
    return Attributes().image;
}

void CGridCell::SetData(intptr_t data)
{
    ChangeAttributes([data](CellAttributes& a) { a.data = data; });
}

intptr_t CGridCell::GetData() const
{
    return Attributes().data;
}

void CGridCell::SetFormat(uint32_t format)
{
    ChangeAttributes([format](CellAttributes& a) { a.format = format; });
}

void CGridCell::SetTextClr(GridColor color)
{
    ChangeAttributes([color](CellAttributes& a) { a.textClr = color; });
}

GridColor CGridCell::GetTextClr() const
{
    return Attributes().textClr;
}

void CGridCell::SetBackClr(GridColor color)
{
    ChangeAttributes([color](CellAttributes& a) { a.backClr = color; });
}

GridColor CGridCell::GetBackClr() const
{
    return Attributes().backClr;
}

void CGridCell::SetMargin(uint32_t margin)
{
    ChangeAttributes([margin](CellAttributes& a) { a.margin = margin; });
}

uint32_t CGridCell::OwnFormat() const
{
    return Attributes().format;
}

uint32_t CGridCell::OwnMargin() const
{
    return Attributes().margin;
}

void CGridCell::SetEditing(bool editing)
{
    ChangeAttributes([editing](CellAttributes& a) { a.editing = editing; });
}

bool CGridCell::IsEditing() const
{
    return Attributes().editing;
}

void CGridCell::SetFont(const QFont* font)
{
    if (m_store) {
        // A null font, or no grid to hand out an id, stores 0, the default font.
        const uint32_t id = font && m_grid ? m_grid->FontId(*font) : 0;
        m_store->ChangeAttributes(m_row, m_col, [id](CellAttributes& a) { a.font = id; });
    } else if (font) {
        m_font = std::make_unique<QFont>(*font);
    } else {
        m_font.reset();
    }
}

bool CGridCell::IsDefaultFont() const
{
    return m_store ? m_store->Attributes(m_row, m_col).font == 0 : !m_font;
}

uint32_t CGridCell::GetFormat() const
{
    const uint32_t format = OwnFormat();
    // FORMAT_DEFAULT defers to the default cell; with no default cell it is returned as it is.
    if (format == FORMAT_DEFAULT)
        if (CGridDefaultCell* def = GetDefaultCell())
            return def->GetFormat();
    return format;
}

uint32_t CGridCell::GetMargin() const
{
    const uint32_t margin = OwnMargin();
    if (margin == MARGIN_DEFAULT)
        if (CGridDefaultCell* def = GetDefaultCell())
            return def->GetMargin();
    return margin;
}

const QFont* CGridCell::GetFont() const
{
    // The cell's own font first, then the default cell's, then null; a bound cell with a font id
    // but no grid falls through to the default.
    if (m_store) {
        if (const uint32_t id = m_store->Attributes(m_row, m_col).font; id && m_grid)
            return m_grid->FontById(id);
    } else if (m_font) {
        return m_font.get();
    }
    CGridDefaultCell* def = GetDefaultCell();
    return def ? def->GetFont() : nullptr;
}

QFont CGridCell::GetFontObject() const
{
    // A copy rather than a pointer; with neither an own font nor a default cell it is a plain
    // QFont.
    if (!IsDefaultFont())
        if (const QFont* own = GetFont())
            return *own;
    if (CGridDefaultCell* def = GetDefaultCell())
        return def->GetFontObject();
    return QFont();
}

QWidget* CGridCell::GetEditWnd() const
{
    // The grid's editor belongs to this cell only while its editing flag is set.
    return IsEditing() && m_grid ? m_grid->Editor() : nullptr;
}

void CGridCell::Reset()
{
    if (m_store) {
        m_store->SetText(m_row, m_col, QString());
        m_store->SetState(m_row, m_col, 0);
        // Everything is reset but the store's object link.
        m_store->ChangeAttributes(m_row, m_col, [](CellAttributes& a) { a = CellAttributes{.object = a.object}; });
    } else {
        m_text.clear();
        m_state = 0;
        m_own = CellAttributes{};
        m_font.reset();
        m_grid = nullptr;  // a cell in a grid keeps its grid: its values live there
    }
}

void CGridCell::EndEdit()
{
    // Only takes the focus from the editor; the editing flag is cleared by OnEndEdit.
    if (QWidget* editor = GetEditWnd())
        editor->clearFocus();
}

void CGridCell::OnEndEdit()
{
    SetEditing(false);
}

bool CGridCell::Edit(int row, int col, QRect rect, QPoint, uint32_t key, const QString& typed)
{
    if (IsEditing()) {
        // A second key while the editor is open goes to the editor as typed text.
        if (QWidget* editor = GetEditWnd(); editor && !typed.isEmpty()) {
            // Sent with key code 0 and only the typed text.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
            QCoreApplication::sendEvent(editor, &press);
        }
        return true;
    }
    // An unbound cell without a grid cannot open an editor and reports failure.
    if (!m_grid)
        return false;
    // The flag is set before the editor is made, so GetEditWnd finds it once the grid holds it.
    SetEditing(true);
    // The editor starts with the cell's current text and its effective format, the default cell's
    // when the cell has none.
    auto* editor = new CInPlaceEdit(m_grid, rect, GetFormat(), row, col, GetText(), key, typed);
    m_grid->SetEditorWindow(editor);
    editor->Start();
    return true;
}
