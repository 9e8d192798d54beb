#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace workspace {

// Asks for the two grid columns of the household amount merge: the ID-number column and the
// amount column. OK (or Enter) checks both against the grid's column count and keeps the
// dialog open with a message when they do not name a column; an empty edit keeps it open
// silently. Modal, without a caption bar.
class INPUTDLG : public QDialog {
    Q_OBJECT
public:
    // `columns`: the grid's column count, which the numbers must stay below.
    explicit INPUTDLG(int columns, QWidget* parent = nullptr);

    // The column numbers, once accepted.
    int IdColumn() const { return m_idColumn; }
    int AmountColumn() const { return m_amountColumn; }

    QLineEdit* IdEdit() const { return m_idEdit; }
    QLineEdit* AmountEdit() const { return m_amountEdit; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CloseButton() const { return m_close; }

private:
    void OnOk();

    int m_columns = 0;
    int m_idColumn = -1;
    int m_amountColumn = -1;
    QLineEdit* m_idEdit = nullptr;
    QLineEdit* m_amountEdit = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace workspace
