#pragma once

#include <QDialog>

#include "db/UnitAccounts.h"

class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;

namespace app {

struct LoginOutcome;
class ServerSettingsDlg;

// The login dialog: a user type and its password. Where every unit has its own server account
// the user also picks the unit (the township, and the school for a school), from lists read
// when the dialog opens, and the login is the server's check of that unit's account. An accepted login sets the role and the
// user's unit and emits WM_LOGIN_DONE; closing the dialog logs nobody in.
class LOGINDLG : public QDialog {
    Q_OBJECT
public:
    explicit LOGINDLG(QWidget* parent = nullptr);

    QComboBox* RoleList() const { return m_roleList; }
    QLineEdit* PasswordEdit() const { return m_password; }
    // The unit lists; shown only where every unit has its own account.
    QComboBox* TownList() const { return m_townList; }
    QComboBox* SchoolList() const { return m_schoolList; }
    bool UnitsLoading() const { return m_unitsLoading; }
    QPushButton* LoginButton() const { return m_loginButton; }
    bool LookupRunning() const { return m_lookupRunning; }
    // "服务器设置": shown when the desk has no database settings or could not reach the server.
    QPushButton* SettingsButton() const { return m_settingsButton; }
    // Opens the server settings over this dialog (window-modal, returns at once).
    ServerSettingsDlg* OpenServerSettings();

signals:
    void WM_LOGIN_DONE();
    // The unit lists were read (or the server was found to have the older accounts).
    void UnitsLoaded();

public slots:
    void Submit();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FinishLookup(int role, const LoginOutcome& outcome);
    void LoadUnits();
    void ShowUnits(const db::UnitList& units);
    void FillSchools();
    void EnableUnitLists();

    QComboBox* m_roleList = nullptr;
    QComboBox* m_townList = nullptr;
    QComboBox* m_schoolList = nullptr;
    QLabel* m_townLabel = nullptr;
    QLabel* m_schoolLabel = nullptr;
    db::UnitList m_units;
    bool m_unitsLoading = false;
    bool m_unitsRequested = false;
    QLineEdit* m_password = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_loginButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    int m_chosenIndex = -1;
    QString m_passwordText;
    bool m_lookupRunning = false;
};

}  // namespace app
