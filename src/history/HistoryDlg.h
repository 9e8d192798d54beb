#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "history/core/HistoryRead.h"

class CGridCtrl;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace db {
class Session;
}

namespace history {

// The history of one data table for one school, a township's schools (empty school) or every
// school (both empty): the changes in order, with who made them and when, and for the chosen
// one the rows as they stood after it, marked against the rows before. "恢复到此版本" makes those
// rows the school's again, as a change of its own. Every read and the restore run on a task.
class HistoryDlg : public QDialog {
    Q_OBJECT
public:
    HistoryDlg(const QString& table, const QString& town, const QString& school, QWidget* parent = nullptr);
    ~HistoryDlg() override;

    // Starts reading the list of changes.
    void Open();

    QTreeWidget* EntryList() const { return m_entries; }
    CGridCtrl* Grid() const { return m_grid; }
    QLabel* Summary() const { return m_summary; }
    QPushButton* RestoreButton() const { return m_restore; }
    bool Busy() const { return m_busy > 0; }
    const std::vector<Entry>& Entries() const { return m_list; }

    // The question asked before a restore, for the chosen entry.
    static QString RestoreQuestion(const Entry& entry);
    // Background colours of the marked rows (and of a changed row's changed cells).
    static QColor MarkColor(RowMark mark);
    static QColor ChangedCellColor();

signals:
    // A task of the dialog has ended and its outcome is shown.
    void TaskFinished();
    // A restore was committed: the main window may reload the school's rows.
    void RowsRestored(const QString& table, const QString& town, const QString& school);

public slots:
    void OnEntryPicked();
    void OnRestore();

private:
    void StartWork(std::function<void(db::Session&)> work, std::function<void()> done);
    void LoadEntries();
    void ShowDiff(const Diff& diff);
    const Entry* PickedEntry() const;

    QString m_table;
    QString m_town;
    QString m_school;
    std::vector<Entry> m_list;
    QTreeWidget* m_entries = nullptr;
    CGridCtrl* m_grid = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_restore = nullptr;
    int m_busy = 0;
};

}  // namespace history
