#pragma once

#include <QDialog>

#include "db/ConnectionSettings.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

// "服务器设置": where this desk's database is. Shows the settings in use (never the stored
// password), tries them with "测试连接" off the UI thread, and saves them into the user's
// file, readable by the user only; a save also makes them the settings of this run.
class ServerSettingsDlg : public QDialog {
    Q_OBJECT
public:
    // `path` is the file a save writes.
    ServerSettingsDlg(const db::ConnectionSettings& current, const QString& path, QWidget* parent = nullptr);

    QLineEdit* HostsEdit() const { return m_hosts; }
    QLineEdit* PortEdit() const { return m_port; }
    QLineEdit* DatabaseEdit() const { return m_database; }
    QLineEdit* UserEdit() const { return m_user; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QPushButton* TestButton() const { return m_testButton; }
    QPushButton* SaveButton() const { return m_saveButton; }
    // What the test or the save found, as the user reads it.
    QLabel* StatusLabel() const { return m_status; }
    bool TestRunning() const { return m_testRunning; }

    // The values as typed.
    db::ServerEntry Entry() const;

signals:
    // After a save: the new settings are in the file and in use.
    void Saved();

public slots:
    void TestConnection();
    void Save();

private:
    // What is missing before the values can be tried or saved; empty when nothing is.
    QString MissingField() const;
    db::ConnectionSettings Trial() const;
    void ShowStatus(const QString& text, bool ok);

    db::ConnectionSettings m_current;
    QString m_path;
    QLineEdit* m_hosts = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_database = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_testButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QLabel* m_status = nullptr;
    bool m_testRunning = false;
};

// The text "测试连接" shows after a trial connection with `settings`: the exact failure, or
// the server and its version. Blocks for up to the connect time-out; run it off the UI thread.
QString TestConnectionText(const db::ConnectionSettings& settings, bool* ok);

}  // namespace app
