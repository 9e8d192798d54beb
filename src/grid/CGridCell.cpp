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

void CGridCell::SetFont(const QFont* font)
{
    if (font)
        m_font = std::make_unique<QFont>(*font);
    else
        m_font.reset();
}

uint32_t CGridCell::GetFormat() const
{
    if (m_format == FORMAT_DEFAULT)
        if (CGridDefaultCell* def = GetDefaultCell())
            return def->GetFormat();
    return m_format;
}

uint32_t CGridCell::GetMargin() const
{
    if (m_margin == MARGIN_DEFAULT)
        if (CGridDefaultCell* def = GetDefaultCell())
            return def->GetMargin();
    return m_margin;
}

const QFont* CGridCell::GetFont() const
{
    if (m_font)
        return m_font.get();
    CGridDefaultCell* def = GetDefaultCell();
    return def ? def->GetFont() : nullptr;
}

QFont CGridCell::GetFontObject() const
{
    if (m_font)
        return *m_font;
    if (CGridDefaultCell* def = GetDefaultCell())
        return def->GetFontObject();
    return QFont();
}

QWidget* CGridCell::GetEditWnd() const
{
    return m_editing && m_grid ? m_grid->Editor() : nullptr;
}

void CGridCell::Reset()
{
    CGridCellBase::Reset();
    m_text.clear();
    m_data = 0;
    m_image = -1;
    m_format = FORMAT_DEFAULT;
    m_textClr = COLOR_DEFAULT;
    m_backClr = COLOR_DEFAULT;
    m_font.reset();
    m_margin = MARGIN_DEFAULT;
    m_editing = false;
    m_grid = nullptr;
}

void CGridCell::EndEdit()
{
    if (QWidget* editor = GetEditWnd())
        editor->clearFocus();
}

void CGridCell::OnEndEdit()
{
    m_editing = false;
}

bool CGridCell::Edit(int row, int col, QRect rect, QPoint, uint32_t key, const QString& typed)
{
    if (m_editing) {
        // A second key while the editor is open goes to the editor as typed text.
        if (QWidget* editor = GetEditWnd(); editor && !typed.isEmpty()) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
            QCoreApplication::sendEvent(editor, &press);
        }
        return true;
    }
    if (!m_grid)
        return false;
    m_editing = true;
    auto* editor = new CInPlaceEdit(m_grid, rect, GetFormat(), row, col, m_text, key, typed);
    m_grid->SetEditorWindow(editor);
    editor->Start();
    return true;
}
