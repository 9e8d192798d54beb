#pragma once

#include <QLineEdit>

// The edit part of an in-place combo box; the combo handles its keys.
class CComboEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CComboEdit(QWidget* parent = nullptr);
};
