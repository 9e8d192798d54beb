/*
 * Edits, tests and saves the database server settings. The dialog keeps a copy of the current
 * settings and reads the typed values through Entry. MissingField checks them; for a test, Trial
 * lays them over that copy before a background task gets it. TestConnectionText does the blocking
 * probe, and its text returns to the dialog through shared values and a guarded pointer. Save
 * writes the entry to the given file, then applies it to the settings in use, emits Saved and
 * accepts.
 */
#include "app/ServerSettingsDlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "db/ServerCheck.h"
#include "db/ServerProbe.h"
#include "platform/TaskRunner.h"

namespace app {

// A failed connect returns its failure text at once. Otherwise the server's VERSION() row is read;
// an empty result is parsed as an empty string, and an endpoint port of 0 is shown as 3306.
QString TestConnectionText(const db::ConnectionSettings& settings, bool* ok)
{
    db::ServerProbe probe(settings);
    const db::ProbeResult result = probe.Connect();
    *ok = result.Ok();
    if (!result.Ok())
        return db::ProbeFailureText(settings, result);
    QList<QStringList> rows;
    probe.Rows(QStringLiteral("SELECT VERSION()"), rows);
    const db::ServerVersion version = db::ParseServerVersion(rows.isEmpty() ? QString() : rows.first().value(0));
    return QStringLiteral("连接成功: 服务器 %1:%2, %3, 数据库 %4.")
        .arg(result.endpoint.host)
        .arg(result.endpoint.port == 0 ? 3306 : result.endpoint.port)
        .arg(version.Text(), settings.database);
}

ServerSettingsDlg::ServerSettingsDlg(const db::ConnectionSettings& current, const QString& path, QWidget* parent)
    : QDialog(parent), m_current(current), m_path(path)
{
    setWindowTitle(QStringLiteral("服务器设置"));
    setObjectName(QStringLiteral("ServerSettingsDlg"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto edit = [this](const QString& name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(name);
        return e;
    };
    // With several cluster hosts, the field shows them as host:port pairs joined by commas, for
    // example "a:3306,b:3307". With at most one, it shows current.host.
    QString hosts = current.host;
    if (current.hosts.size() > 1) {
        QStringList list;
        for (const db::HostPort& hp : current.hosts)
            list << QStringLiteral("%1:%2").arg(hp.host).arg(hp.port);
        hosts = list.join(u',');
    }
    m_hosts = edit(QStringLiteral("hosts"), hosts);
    m_hosts->setPlaceholderText(QStringLiteral("如 10.1.0.5, 集群写 主机:端口,主机:端口"));
    // A stored port of 0 is shown as 3306. The validator limits typing to 1..65535, but an empty
    // field still reaches MissingField as port 0.
    m_port = edit(QStringLiteral("port"), QString::number(current.port == 0 ? 3306 : current.port));
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    m_database = edit(QStringLiteral("database"), current.database);
    m_user = edit(QStringLiteral("user"), current.user);
    // The stored password never comes back into a widget: an empty field keeps it.
    m_password = edit(QStringLiteral("password"), QString());
    m_password->setEchoMode(QLineEdit::Password);
    // The placeholder shows that a password is stored, since the field itself stays empty.
    if (!current.password.isEmpty())
        m_password->setPlaceholderText(QStringLiteral("已保存; 不修改请留空"));

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setMinimumHeight(48);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_testButton = new QPushButton(QStringLiteral("测试连接"), this);
    m_testButton->setObjectName(QStringLiteral("testButton"));
    m_saveButton = new QPushButton(QStringLiteral("保存"), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    // Auto-default is off, so Enter in a field neither tests nor saves.
    for (QPushButton* b : {m_testButton, m_saveButton, cancel})
        b->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("服务器:"), m_hosts);
    form->addRow(QStringLiteral("端口:"), m_port);
    form->addRow(QStringLiteral("数据库:"), m_database);
    form->addRow(QStringLiteral("用户:"), m_user);
    form->addRow(QStringLiteral("密码:"), m_password);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_testButton);
    buttons->addStretch();
    buttons->addWidget(m_saveButton);
    buttons->addWidget(cancel);
    auto* where = new QLabel(QStringLiteral("保存到 %1").arg(path), this);
    where->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addWidget(where);
    layout->addLayout(buttons);
    setMinimumWidth(440);

    connect(m_testButton, &QPushButton::clicked, this, &ServerSettingsDlg::TestConnection);
    connect(m_saveButton, &QPushButton::clicked, this, &ServerSettingsDlg::Save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

db::ServerEntry ServerSettingsDlg::Entry() const
{
    db::ServerEntry entry;
    entry.hosts = m_hosts->text().trimmed();
    // toUInt gives 0 for empty or non-numeric text, and MissingField then rejects it. The
    // password, unlike the other fields, is not trimmed.
    entry.port = m_port->text().trimmed().toUInt();
    entry.database = m_database->text().trimmed();
    entry.user = m_user->text().trimmed();
    entry.password = m_password->text();
    return entry;
}

QString ServerSettingsDlg::MissingField() const
{
    const db::ServerEntry entry = Entry();
    if (db::ParseHosts(entry.hosts).isEmpty())
        return QStringLiteral("请填写服务器.");
    if (entry.port == 0 || entry.port > 65535)
        return QStringLiteral("请填写端口 (1-65535).");
    if (entry.database.isEmpty())
        return QStringLiteral("请填写数据库.");
    if (entry.user.isEmpty())
        return QStringLiteral("请填写用户.");
    // An empty password passes only when the current settings already hold one.
    if (entry.password.isEmpty() && m_current.password.isEmpty())
        return QStringLiteral("请填写密码.");
    return QString();
}

db::ConnectionSettings ServerSettingsDlg::Trial() const
{
    // The typed entry is applied to a copy, so a test leaves the settings in use unchanged.
    db::ConnectionSettings trial = m_current;
    db::ApplyServerEntry(Entry(), trial);
    return trial;
}

void ServerSettingsDlg::ShowStatus(const QString& text, bool ok)
{
    m_status->setText(text);
    m_status->setStyleSheet(ok ? QStringLiteral("color: #17692b;") : QStringLiteral("color: #b00020;"));
}

void ServerSettingsDlg::TestConnection()
{
    // A second click while a test runs is ignored, and the button stays disabled until the result
    // arrives.
    if (m_testRunning)
        return;
    if (const QString missing = MissingField(); !missing.isEmpty()) {
        ShowStatus(missing, false);
        return;
    }
    m_testRunning = true;
    m_testButton->setEnabled(false);
    ShowStatus(QStringLiteral("正在连接..."), true);
    const db::ConnectionSettings trial = Trial();
    // The flag and the text live in shared pointers, so the worker and the finishing callback both
    // hold them for as long as the task takes.
    auto ok = std::make_shared<bool>(false);
    auto text = std::make_shared<QString>();
    platform::StartTask([=] { *text = TestConnectionText(trial, ok.get()); },
                        [self = QPointer<ServerSettingsDlg>(this), ok, text] {
                            // The QPointer becomes null if the dialog was destroyed before the
                            // test finished, and the callback then does nothing.
                            if (!self)
                                return;
                            self->m_testRunning = false;
                            self->m_testButton->setEnabled(true);
                            self->ShowStatus(*text, *ok);
                        });
}

void ServerSettingsDlg::Save()
{
    if (const QString missing = MissingField(); !missing.isEmpty()) {
        ShowStatus(missing, false);
        return;
    }
    QString error;
    // A failed write shows the error, keeps the dialog open and leaves the settings in use
    // untouched.
    if (!db::SaveServerEntry(m_path, Entry(), &error)) {
        ShowStatus(error, false);
        return;
    }
    // The values are applied to the live settings only after the file is written, so Saved means
    // both are done.
    db::ApplyServerEntry(Entry(), db::Settings());
    emit Saved();
    accept();
}

}  // namespace app
