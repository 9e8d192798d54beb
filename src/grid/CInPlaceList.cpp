#include "grid/CInPlaceList.h"

#include <QAbstractItemView>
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
    setMaxVisibleItems(4);
    setInsertPolicy(QComboBox::NoInsert);
    if (style != 3) {
        setEditable(true);
        m_edit = new CComboEdit(this);
        setLineEdit(m_edit);
        setCompleter(nullptr);
    }
    addItems(options);
    setGeometry(rect);
    setAccessibleDescription(QStringLiteral("第%1行 第%2列").arg(row).arg(col));

    // The first option that begins with the cell's text, else the text itself.
    const int index = findText(initialText, Qt::MatchStartsWith);
    setCurrentIndex(index);
    if (index < 0 && m_edit)
        setEditText(initialText);
}

int CInPlaceList::DroppedWidth() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    widest += QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    widest += metrics.horizontalAdvance(QLatin1Char('0'));
    return std::min(widest, 200);
}

void CInPlaceList::showPopup()
{
    view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QComboBox::showPopup();
    if (QWidget* popup = view()->window(); popup && popup != window()) {
        const int width = std::max(this->width(), DroppedWidth());
        popup->resize(width, popup->height());
    }
}

void CInPlaceList::Start()
{
    show();
    setFocus(Qt::OtherFocusReason);
    showPopup();
    if (!m_edit)
        return;
    inplace::ApplyFirstKey(*m_edit, m_firstKey, m_typed);
}

bool CInPlaceList::event(QEvent* event)
{
    QKeyEvent* tab = nullptr;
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
            if (m_edit)
            setEditText(m_initialText);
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
    QComboBox::keyPressEvent(event);
}

void CInPlaceList::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // The dropped list and the edit part take the focus for a moment; the edit ends only when
    // the focus has really gone elsewhere.
    QPointer<CInPlaceList> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_ending)
            return;
        QWidget* focus = QApplication::focusWidget();
        const bool inside = focus && (focus == self || self->isAncestorOf(focus) ||
                                      self->view()->window()->isAncestorOf(focus) ||
                                      focus == self->view()->window());
        if (!inside && !self->view()->isVisible())
            self->EndEdit();
    });
}

void CInPlaceList::LeaveWithKey(uint32_t key)
{
    m_lastKey = key;
    hidePopup();
    if (m_grid)
        m_grid->setFocus(Qt::OtherFocusReason);
    EndEdit();
}

void CInPlaceList::EndEdit()
{
    if (m_ending)
        return;
    m_ending = true;
    hidePopup();
    inplace::HandBack(*this, m_grid, m_row, m_col, currentText(), m_lastKey);
}
