#pragma once

#include <QDialog>
#include <functional>

#include "admin/core/TableBin.h"

class QDateEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace db {
class Session;
}

namespace admin {

// The county's bin of dropped tables, opened from the table management dialog: each table with
// when and by whom it was dropped and the days it is still kept; a chosen one comes back under
// its name or the one typed. Opening it removes the tables kept past their days. The county also
// sets those days here and removes history older than a day.
class CBinDlg : public QDialog {
    Q_OBJECT
public:
    explicit CBinDlg(QWidget* parent = nullptr);
    ~CBinDlg() override;

    // Removes what has expired, then lists the bin.
    void Open();

    QTreeWidget* List() const { return m_list; }
    QLineEdit* NameEdit() const { return m_name; }
    QPushButton* RestoreButton() const { return m_restore; }
    QSpinBox* DaysEdit() const { return m_days; }
    QPushButton* DaysButton() const { return m_setDays; }
    QDateEdit* PruneDate() const { return m_pruneDate; }
    QPushButton* PruneButton() const { return m_prune; }
    bool Busy() const { return m_busy > 0; }
    // Whether a table came back (the table list must be read again).
    bool Restored() const { return m_restored; }

signals:
    void TaskFinished();

public slots:
    void OnRestore();
    void OnSetDays();
    void OnPrune();

private:
    void StartWork(std::function<void(db::Session&)> work, std::function<void()> done);
    void Reload(bool purge);

    std::vector<BinEntry> m_entries;
    QTreeWidget* m_list = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_restore = nullptr;
    QSpinBox* m_days = nullptr;
    QPushButton* m_setDays = nullptr;
    QDateEdit* m_pruneDate = nullptr;
    QPushButton* m_prune = nullptr;
    int m_busy = 0;
    bool m_restored = false;
};

}  // namespace admin
