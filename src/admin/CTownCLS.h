#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

#include "admin/core/AccountPasswords.h"
#include "admin/core/Accounts.h"

class CGridCtrl;
class QLabel;
class QPushButton;

namespace admin {

// The account dialog: the units below the administrator with their passwords. The county
// administrator keeps the townships, a township administrator the schools of the township
// the main window's township list shows. Loading and saving run on tasks; the dialog stays
// responsive and its buttons wait while one runs.
class CTownCLS : public QDialog {
    Q_OBJECT
public:
    // `role` 0 keeps the townships, 1 the schools; any other role ends the program at once, as
    // no menu offers the dialog to it. `townOf` reads the main window's township list; it is
    // called on the UI thread at every step. Starts loading at once.
    CTownCLS(int role, std::function<QString()> townOf, QWidget* parent = nullptr);
    ~CTownCLS() override;

    CGridCtrl* Grid() const { return m_grid; }
    QPushButton* GenerateButton() const { return m_generateButton; }
    QPushButton* SaveButton() const { return m_saveButton; }
    // The unit names as loaded, in load order; kept until the dialog closes.
    const QStringList& LoadedNames() const { return m_loadedNames; }
    bool Loaded() const { return m_loaded; }
    bool Busy() const { return m_busy; }

    // Where generated passwords take their numbers from (tests give fixed ones).
    void SetNumberSource(NumberSource numbers) { m_numbers = std::move(numbers); }

    // Grid rows 1 to the last as name and password.
    QList<AccountRow> GridRows() const;

signals:
    void LoadFinished(bool ok);
    void SaveFinished(bool committed);

public slots:
    // "随机生成密码": passwords for named rows without one, then rows without a name go.
    void OnGeneratePasswords();
    // "保存修改": checks, then saves on a task what was changed since the load.
    void OnSave();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateGrid();
    void NumberRows(int from);
    void Load();
    void ShowLoaded(const QList<AccountRow>& rows);
    void SetBusy(bool busy);
    AccountScope Scope() const;

    int m_role = 0;
    std::function<QString()> m_townOf;
    NumberSource m_numbers;
    CGridCtrl* m_grid = nullptr;
    QPushButton* m_generateButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QLabel* m_note = nullptr;
    QStringList m_loadedNames;
    QList<AccountRow> m_loadedRows;  // what the next save compares the grid with
    bool m_loaded = false;
    bool m_busy = false;
};

}  // namespace admin
