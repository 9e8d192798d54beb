/*
 * Gives the in-place combo's edit line a fixed object name.
 */
#include "grid/CComboEdit.h"

CComboEdit::CComboEdit(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("comboEdit1001"));
}
