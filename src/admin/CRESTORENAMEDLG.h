#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace admin {

// The restore dialog: the hidden table names with check boxes, at most one checked; the name
// whose box was clicked last is the one "恢复表名" moves back to the listed tables. It closes
// after a restore was tried. The list is read on a task when the dialog is made.
class CRESTORENAMEDLG : public QDialog {
    Q_OBJECT
public:
    enum ControlId { IDC_HIDDEN_LIST = 1039, IDC_CHOSEN = 1040, IDC_RESTORE = 1016 };

    explicit CRESTORENAMEDLG(QWidget* parent = nullptr);

    QTableWidget* HiddenList() const { return m_list; }
    QLabel* ChosenName() const { return m_chosen; }
    QPushButton* RestoreButton() const { return m_restore; }
    bool Busy() const { return m_busy; }

signals:
    // A task of the dialog has ended and its outcome is shown.
    void TaskFinished();

public slots:
    void OnRestore();

    // Closing (close box or Escape) waits, saying so, while a restore runs; a read of the list
    // that still waits does not hold it.
    void reject() override;

private:
    void OnItemChanged(QTableWidgetItem* item);
    void LoadHiddenNames();
    void SetBusy(bool busy);

    QTableWidget* m_list = nullptr;
    QLabel* m_chosen = nullptr;
    QPushButton* m_restore = nullptr;
    bool m_busy = false;
    bool m_restoring = false;
    bool m_closed = false;  // closed by the user: a read that comes back later is dropped
    bool m_unchecking = false;
};

}  // namespace admin
