#pragma once

#include <QString>
#include <cstdint>

class QEvent;
class QKeyEvent;
class QLineEdit;
class QWidget;
class CGridCtrl;

// Key rules the two in-place editors share.
namespace inplace {

// Applies the key that opened the editor to its edit field: caret placement, selection and,
// for a typed key, the text that replaces the old one. A combo's field takes Space as a typed
// character; a text cell's selects its text with it.
void ApplyFirstKey(QLineEdit& edit, uint32_t firstKey, const QString& typed, bool combo = false);

// The grid's code for a key that may leave an editor (Page Up/Down and the arrows), else 0.
uint32_t LeavingKeyCode(int qtKey);

// The grid's code for a key that always ends an edit (Esc, Tab, Enter), else 0.
uint32_t EndingKeyCode(int qtKey);

// Closes `editor` and hands its final text and the key that ended it to the grid.
void HandBack(QWidget& editor, CGridCtrl* grid, int row, int col, const QString& text, uint32_t lastKey);

// True when the editor must handle `event` itself: shortcut overrides (so no window shortcut
// takes Enter or Tab) and Tab presses (so the dialog does not move the focus).
bool TakesKeyEvent(QEvent* event, QKeyEvent** tabPress);

}  // namespace inplace
