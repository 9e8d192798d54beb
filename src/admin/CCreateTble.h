#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

#include "admin/core/TableAdmin.h"

class CGridCtrl;

namespace db {
class Session;
}
class QComboBox;
class QLineEdit;
class QPushButton;

namespace admin {

// The table management dialog: the county administrator defines a data table's headers and
// types in a grid and creates it, views a listed table's types and stores changed ones,
// drops, empties, hides and restores tables. Every statement runs on a task with a session of
// its own; the band's controls stay disabled while one runs, and a close asked for meanwhile
// happens when it ends.
class CCreateTble : public QDialog {
    Q_OBJECT
public:
    // Control ids of the dialog.
    enum ControlId {
        IDC_COLUMN_COUNT = 1007,
        IDC_SET_COLUMNS = 1005,
        IDC_TABLE_NAME = 1008,
        IDC_CREATE = 1006,
        IDC_TABLE_LIST = 1009,
        IDC_RETYPE = 1018,
        IDC_HIDE = 1016,
        IDC_RESTORE = 1001,
        IDC_DROP = 1010,
        IDC_EMPTY = 1011,
        IDC_CLEAR_HALF_MADE = 1019,
        IDC_BIN = 1020,  // the bin of dropped tables
    };

    // `role` is the user's role of this run; only the county administrator (0) may use it.
    explicit CCreateTble(int role, QWidget* parent = nullptr);
    ~CCreateTble() override;

    // Refuses, with a message, any user but the county administrator (false). Otherwise sets
    // the dialog to show maximised and starts loading the table list.
    bool Open();

    CGridCtrl* Grid() const { return m_grid; }
    QLineEdit* ColumnCountEdit() const { return m_columnCount; }
    QLineEdit* TableNameEdit() const { return m_tableName; }
    QComboBox* TableList() const { return m_tableList; }
    QPushButton* Button(int id) const { return m_buttons.value(id); }
    bool Busy() const { return m_busy > 0; }
    // Called between the statements of a creation (tests cut the connection there).
    void SetCreateObserver(CreateObserver observer) { m_createObserver = std::move(observer); }

    // The texts the dialog shows.
    static QString RuleText();
    static QString RefusalText();

signals:
    // Sent when the dialog closes: the main window reloads its table list.
    void WM_TABLES_CHANGED();
    // A task of the dialog has ended and its outcome is shown.
    void TaskFinished();

public slots:
    void OnSetColumnCount();
    void OnCreateTable();
    void OnTablePicked();
    void OnRetype();
    void OnHide();
    void OnRestore();
    void OnDrop();
    void OnEmpty();
    // Finds names left half made or half dropped and clears each the administrator agrees to.
    void OnClearHalfMade();
    void OnBin();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateBand(QWidget* band);
    void InitGrid();
    // Writes the column numbers into row 0 and makes the type cells combo cells; `reset` puts
    // the first keyword into every type cell, otherwise their texts stay.
    void NumberColumns(bool reset);
    QString PickedTable() const;
    QStringList RowTexts(int row) const;
    // Runs `work` on a task with a session of its own while the band is disabled; `done` runs
    // on the UI thread afterwards unless the dialog is gone, told whether the session opened.
    // With `reloadList` the table list is read on that session and replaces the combo's.
    // `writes` marks work that changes the database: closing the window waits for it.
    void StartWork(std::function<void(db::Session&)> work, std::function<void(bool)> done, bool reloadList,
                   bool writes);
    void ApplyTableList(const NameList& list);
    void SetBusy(bool busy);
    static void ShowMessages(const QStringList& messages);

    int m_role;
    CGridCtrl* m_grid = nullptr;
    QLineEdit* m_columnCount = nullptr;
    QLineEdit* m_tableName = nullptr;
    QComboBox* m_tableList = nullptr;
    QHash<int, QPushButton*> m_buttons;
    QList<QWidget*> m_bandControls;
    CreateObserver m_createObserver;
    int m_busy = 0;
    int m_writing = 0;  // tasks that change the database
    bool m_closeRequested = false;
    bool m_closed = false;  // closed by the user: reads that come back later are dropped
};

}  // namespace admin
