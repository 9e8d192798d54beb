/*
 * Implements a combo box laid over one grid cell with its list dropped at once. Style 3 makes a
 * pure list; other styles add an editable CComboEdit field. An event filter on the dropped view
 * sends keys to ListKey, which moves the highlight, ends the edit, or forwards typing to the field
 * and follows it with the highlight. EndEdit runs once, from a key or once the focus has really
 * left, and hands the current text and ending key to the grid.
 */
#include "grid/CInPlaceList.h"

#include <QAbstractItemView>
#include <algorithm>
#include <QApplication>
#include <QFocusEvent>
#include <QTimer>
#include <QKeyEvent>
#include <QStyle>

#include "grid/CComboEdit.h"
#include "grid/CGridCtrl.h"
#include "grid/InPlaceKeys.h"

using namespace grid;

CInPlaceList::CInPlaceList(CGridCtrl* grid, QRect rect, uint32_t style, const QStringList& options,
                           int row, int col, const QString& initialText, uint32_t firstKey,
                           const QString& typed)
    : QComboBox(grid->viewport()),
      m_grid(grid),
      m_row(row),
      m_col(col),
      m_initialText(initialText),
      m_firstKey(firstKey),
      m_typed(typed)
{
    setObjectName(QStringLiteral("inPlaceList"));
    setFont(grid->font());
    // Four visible items also sets the page size for Page Up and Page Down in ListKey.
    setMaxVisibleItems(4);
    setInsertPolicy(QComboBox::NoInsert);
    // Only style 3 stays read-only. The completer is removed so it cannot fill in text ahead of
    // the list's own matching.
    if (style != 3) {
        setEditable(true);
        m_edit = new CComboEdit(this);
        setLineEdit(m_edit);
        setCompleter(nullptr);
    }
    addItems(options);
    setGeometry(rect);
    setAccessibleDescription(QStringLiteral("第%1行 第%2列").arg(row).arg(col));

    // The first option that begins with the cell's text, else the text itself. Every option
    // begins with an empty text, and an empty cell must stay empty unless something is chosen.
    const int index = initialText.isEmpty() ? -1 : findText(initialText, Qt::MatchStartsWith);
    setCurrentIndex(index);
    if (index < 0 && m_edit)
        setEditText(initialText);
    // The filter lets this class see keys and input-method events that reach the dropped view
    // before the combo.
    view()->installEventFilter(this);
    if (m_edit)
        view()->setAttribute(Qt::WA_InputMethodEnabled);
}

int CInPlaceList::DroppedWidth() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    // For example, a widest option of 150, a scroll bar of 17 and a '0' of 8 give 175. A result of
    // 230 would be cut to 200.
    widest += QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    widest += metrics.horizontalAdvance(QLatin1Char('0'));
    return std::min(widest, 200);
}

void CInPlaceList::showPopup()
{
    // The width is set by hand below, so the horizontal bar would only take space.
    view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QComboBox::showPopup();
    // As wide as the cell or the widest option, whichever is wider, but never above 200.
    if (QWidget* popup = view()->window(); popup && popup != window()) {
        const int width = std::min(200, std::max(this->width(), DroppedWidth()));
        popup->resize(width, popup->height());
    }
}

void CInPlaceList::Start()
{
    show();
    setFocus(Qt::OtherFocusReason);
    // The list drops at once. The first key is applied only when there is a field to type into.
    showPopup();
    if (!m_edit)
        return;
    inplace::ApplyFirstKey(*m_edit, m_firstKey, m_typed, true);
}

bool CInPlaceList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view())
        return QComboBox::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The list would take Enter and Esc for itself; they end the edit instead.
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Accepting the override turns Enter, Tab and Esc into key presses that ListKey receives,
        // instead of the view consuming them.
        if (inplace::EndingKeyCode(key)) {
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress:
        return ListKey(static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod:
    case QEvent::InputMethodQuery:
        if (m_edit) {
            QCoreApplication::sendEvent(m_edit, event);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool CInPlaceList::ListKey(QKeyEvent* key)
{
    if (key->modifiers() & Qt::AltModifier)
        return true;
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (const uint32_t code = inplace::EndingKeyCode(key->key())) {
        if (code == KEY_ESCAPE) {
            ResetText();
        } else if (!m_edit && view()->currentIndex().isValid()) {
            setCurrentIndex(view()->currentIndex().row());
        }
        LeaveWithKey(code);
        return true;
    }
    // A row of -1 means nothing is highlighted. Down then goes to row 0, and Up also stays at 0.
    const int row = view()->currentIndex().isValid() ? view()->currentIndex().row() : -1;
    const int page = maxVisibleItems();
    switch (key->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (ctrl) {
            LeaveWithKey(inplace::LeavingKeyCode(key->key()));
            return true;
        }
        if (key->key() == Qt::Key_Down)
            HighlightRow(row + 1);
        else if (key->key() == Qt::Key_Up)
            HighlightRow(row < 0 ? 0 : row - 1);
        else if (key->key() == Qt::Key_PageDown)
            HighlightRow(row + page);
        else
            HighlightRow(row < 0 ? 0 : row - page);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (ctrl) {
            LeaveWithKey(inplace::LeavingKeyCode(key->key()));
            return true;
        }
        // Plain Left and Right are not handled here: a pure list passes them on, and an editable
        // list forwards them to the field below.
        break;
    default:
        break;
    }
    if (!m_edit)
        return false;  // a pure list searches its options by the typed letters
    // Everything else is typing: it goes to the edit field, and the list follows the text.
    QCoreApplication::sendEvent(m_edit, key);
    const QString text = m_edit->text();
    const int match = text.isEmpty() ? -1 : findText(text, Qt::MatchStartsWith);
    // An empty or unmatched text clears the highlight, so nothing is chosen by accident.
    view()->setCurrentIndex(match >= 0 ? model()->index(match, modelColumn(), rootModelIndex()) : QModelIndex());
    return true;
}

void CInPlaceList::HighlightRow(int row)
{
    // With no options, there is nothing to highlight or copy into the field.
    if (count() == 0)
        return;
    row = std::clamp(row, 0, count() - 1);
    view()->setCurrentIndex(model()->index(row, modelColumn(), rootModelIndex()));
    // Moving through the list shows the option in the field, as choosing it would.
    if (m_edit) {
        m_edit->setText(itemText(row));
        m_edit->selectAll();
    }
}

void CInPlaceList::ResetText()
{
    if (m_edit)
        setEditText(m_initialText);
    else
        setCurrentIndex(m_initialText.isEmpty() ? -1 : findText(m_initialText, Qt::MatchStartsWith));
}

bool CInPlaceList::event(QEvent* event)
{
    QKeyEvent* tab = nullptr;
    // Shortcut overrides are taken as in the edit box. Tab goes to keyPressEvent so it ends the
    // edit instead of moving the focus.
    if (inplace::TakesKeyEvent(event, &tab)) {
        if (tab)
            keyPressEvent(tab);
        return true;
    }
    return QComboBox::event(event);
}

void CInPlaceList::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::AltModifier) {
        event->accept();
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (const uint32_t code = inplace::EndingKeyCode(event->key())) {
        if (code == KEY_ESCAPE)
            ResetText();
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
        if (ctrl) {
            LeaveWithKey(inplace::LeavingKeyCode(event->key()));
            return;
        }
        break;
    default:
        break;
    }
    // Other keys keep the combo's own behaviour.
    QComboBox::keyPressEvent(event);
}

void CInPlaceList::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // The dropped list and the edit part take the focus for a moment; the edit ends only when
    // the focus has really gone elsewhere.
    QPointer<CInPlaceList> self(this);
    // The zero-delay check runs after the focus has settled. The QPointer skips it if the box was
    // deleted meanwhile.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_ending)
            return;
        QWidget* focus = QApplication::focusWidget();
        const bool inside = focus && (focus == self || self->isAncestorOf(focus) ||
                                      self->view()->window()->isAncestorOf(focus) ||
                                      focus == self->view()->window());
        // The edit also stays open while the list is still visible.
        if (!inside && !self->view()->isVisible())
            self->EndEdit();
    });
}

void CInPlaceList::LeaveWithKey(uint32_t key)
{
    m_lastKey = key;
    // The popup is hidden before the grid takes the focus, so the focus does not go back to the
    // list.
    hidePopup();
    if (m_grid)
        m_grid->setFocus(Qt::OtherFocusReason);
    EndEdit();
}

void CInPlaceList::EndEdit()
{
    // Both focus loss and a leaving key reach this method. The flag keeps HandBack to one call.
    if (m_ending)
        return;
    m_ending = true;
    hidePopup();
    inplace::HandBack(*this, m_grid, m_row, m_col, currentText(), m_lastKey);
}
