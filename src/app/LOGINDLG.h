#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;

namespace app {

struct LoginOutcome;
class ServerSettingsDlg;

// The login dialog: a user type and its password. An accepted login sets the role and the
// user's unit and emits WM_LOGIN_DONE; closing the dialog logs nobody in.
class LOGINDLG : public QDialog {
    Q_OBJECT
public:
    explicit LOGINDLG(QWidget* parent = nullptr);

    QComboBox* RoleList() const { return m_roleList; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QPushButton* LoginButton() const { return m_loginButton; }
    bool LookupRunning() const { return m_lookupRunning; }
    // "服务器设置": shown when the desk has no database settings or could not reach the server.
    QPushButton* SettingsButton() const { return m_settingsButton; }
    // Opens the server settings over this dialog (window-modal, returns at once).
    ServerSettingsDlg* OpenServerSettings();

signals:
    void WM_LOGIN_DONE();

public slots:
    void Submit();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FinishLookup(int role, const LoginOutcome& outcome);

    QComboBox* m_roleList = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_loginButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    int m_chosenIndex = -1;
    QString m_passwordText;
    bool m_lookupRunning = false;
};

}  // namespace app
