#pragma once

#include <QDialog>

class QLineEdit;

// Asks how many rows to append; the caller reads RowCount after the dialog has closed.
class CINSERTROWSDLG : public QDialog {
    Q_OBJECT
public:
    explicit CINSERTROWSDLG(QWidget* parent = nullptr);

    int RowCount = 0;
    QLineEdit* CountEdit() const { return m_edit; }
    void OnOK();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ReadCount();

    QLineEdit* m_edit;
};
