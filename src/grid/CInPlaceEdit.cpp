/*
 * Implements a line edit laid over one grid cell. Start shows it and applies the key that opened
 * it. Keys go through event and keyPressEvent, where Tab, Enter, Escape and some arrows end the
 * edit. EndEdit runs once, whether reached from a key or from losing focus, and hands the text and
 * ending key back to the grid.
 */
#include "grid/CInPlaceEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "grid/CGridCtrl.h"
#include "grid/InPlaceKeys.h"

using namespace grid;

CInPlaceEdit::CInPlaceEdit(CGridCtrl* grid, QRect rect, uint32_t format, int row, int col,
                           const QString& initialText, uint32_t firstKey, const QString& typed)
    : QLineEdit(grid->viewport()),
      m_grid(grid),
      m_row(row),
      m_col(col),
      m_initialText(initialText),
      m_firstKey(firstKey),
      m_typed(typed),
      m_exitOnArrows(firstKey != KEY_MOUSE),
      m_rect(rect)
{
    setObjectName(QStringLiteral("inPlaceEdit"));
    Qt::Alignment align = Qt::AlignLeft;
    // DT_RIGHT is checked before DT_CENTER, so right alignment wins when both are set.
    if (format & DT_RIGHT)
        align = Qt::AlignRight;
    else if (format & DT_CENTER)
        align = Qt::AlignHCenter;
    setAlignment(align | Qt::AlignVCenter);
    setFont(grid->font());
    setFrame(true);
    setGeometry(rect);
    setText(initialText);
    setAccessibleDescription(QStringLiteral("第%1行 第%2列").arg(row).arg(col));
}

void CInPlaceEdit::Start()
{
    // Showing and focusing come before the first key, so the typed text lands in a visible,
    // focused field.
    show();
    setFocus(Qt::OtherFocusReason);
    inplace::ApplyFirstKey(*this, m_firstKey, m_typed);
    GrowToText();
}

bool CInPlaceEdit::event(QEvent* event)
{
    QKeyEvent* tab = nullptr;
    // Shortcut overrides are taken so grid shortcuts cannot steal the keys. Tab is routed here
    // instead of moving the focus.
    if (inplace::TakesKeyEvent(event, &tab)) {
        if (tab)
            keyPressEvent(tab);
        return true;
    }
    return QLineEdit::event(event);
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->modifiers() & Qt::AltModifier) {
        event->accept();
        return;
    }
    if (const uint32_t code = inplace::EndingKeyCode(event->key())) {
        if (code == KEY_ESCAPE)
            setText(m_initialText);
        LeaveWithKey(code);
        return;
    }
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (m_exitOnArrows || ctrl) {
            LeaveWithKey(inplace::LeavingKeyCode(event->key()));
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
    GrowToText();
}

void CInPlaceEdit::GrowToText()
{
    // Two spaces of slack keep the caret clear of the edge.
    const int needed = fontMetrics().horizontalAdvance(text() + QStringLiteral("  "));
    if (needed <= width() || !m_grid)
        return;
    const int limit = m_grid->viewport()->width() - 1;
    // The box grows to the right only, and never past the viewport. For example, left 100, needed
    // 250 and viewport 300 give right = min(350, 299) = 299. It never shrinks.
    const int right = std::min(m_rect.left() + needed, limit);
    if (right > geometry().right())
        setGeometry(QRect(m_rect.topLeft(), QPoint(right, m_rect.bottom())));
}

void CInPlaceEdit::LeaveWithKey(uint32_t key)
{
    m_lastKey = key;
    // Handing the focus back to the grid ends the edit; end it here in case the window is not
    // active and no focus event arrives.
    if (m_grid)
        m_grid->setFocus(Qt::OtherFocusReason);
    EndEdit();
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Popup focus loss, such as a context menu, keeps the edit open.
    if (event->reason() != Qt::PopupFocusReason)
        EndEdit();
}

void CInPlaceEdit::EndEdit()
{
    // The focus change in LeaveWithKey can also reach here through focusOutEvent. The flag keeps
    // HandBack to a single call.
    if (m_ending)
        return;
    m_ending = true;
    inplace::HandBack(*this, m_grid, m_row, m_col, text(), m_lastKey);
}
