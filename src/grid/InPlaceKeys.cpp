#include "grid/InPlaceKeys.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "grid/CGridCtrl.h"
#include "grid/GridTypes.h"

using namespace grid;

namespace inplace {

void ApplyFirstKey(QLineEdit& edit, uint32_t firstKey, const QString& typed, bool combo)
{
    switch (firstKey) {
    case KEY_MOUSE:
    case KEY_RETURN:
        edit.deselect();
        edit.end(false);
        return;
    case KEY_BACK:
        edit.end(false);
        edit.backspace();
        return;
    case KEY_SPACE:
        if (combo)
            break;
        edit.selectAll();
        return;
    case KEY_TAB:  // a one-line field holds no tab: a combo drops it as typed, a text cell ignores it
        edit.selectAll();
        return;
    case KEY_PRIOR:
    case KEY_NEXT:
    case KEY_END:
    case KEY_HOME:
    case KEY_LEFT:
    case KEY_UP:
    case KEY_RIGHT:
    case KEY_DOWN:
        // ! " # $ % & ' ( share their codes with these keys: typed, they are text.
        if (!typed.isEmpty())
            break;
        edit.selectAll();
        return;
    default:
        break;
    }
    // The typed character replaces the whole old text.
    edit.selectAll();
    edit.insert(typed.isEmpty() ? QString(QChar(char16_t(firstKey))) : typed);
}

uint32_t LeavingKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_PageUp:
        return KEY_PRIOR;
    case Qt::Key_PageDown:
        return KEY_NEXT;
    case Qt::Key_Left:
        return KEY_LEFT;
    case Qt::Key_Up:
        return KEY_UP;
    case Qt::Key_Right:
        return KEY_RIGHT;
    case Qt::Key_Down:
        return KEY_DOWN;
    default:
        return 0;
    }
}

uint32_t EndingKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Escape:
        return KEY_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return KEY_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KEY_RETURN;
    default:
        return 0;
    }
}

void HandBack(QWidget& editor, CGridCtrl* grid, int row, int col, const QString& text, uint32_t lastKey)
{
    // Hiding the widget that has the keyboard focus passes the focus on to the next control of
    // the window; the grid takes it first, so that typing goes on in the grid. (The window's
    // focus widget, not the application's: an inactive window gets it back on activation.)
    QWidget* focus = editor.window()->focusWidget();
    if (grid && focus && (focus == &editor || editor.isAncestorOf(focus)))
        grid->setFocus(Qt::OtherFocusReason);
    editor.hide();
    editor.deleteLater();
    if (!grid)
        return;
    if (grid->Editor() == &editor)
        grid->SetEditorWindow(nullptr);
    grid->OnEndInPlaceEdit(row, col, text, lastKey);
}

bool TakesKeyEvent(QEvent* event, QKeyEvent** tabPress)
{
    *tabPress = nullptr;
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            *tabPress = key;
            return true;
        }
    }
    return false;
}

}  // namespace inplace
