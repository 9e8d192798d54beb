/*
 * Runs the login dialog. The constructor builds the widgets with the unit lists hidden. The first
 * showEvent reads the unit list on a background task, and ShowUnits fills the towns and reveals
 * the lists only where the server gives each unit its own account. Submit checks the choices,
 * copies role, unit, password and connection settings into a CheckLogin task, and FinishLookup
 * acts on the outcome. The global db::Settings() is read when each task starts, and it is replaced
 * on an accepted unit-account login. Both task callbacks hold a QPointer, so a result arriving
 * after the dialog is gone is dropped.
 */
#include "app/LOGINDLG.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>

#include "app/AppTitle.h"
#include "app/LoginCheck.h"
#include "app/ServerSettingsDlg.h"
#include "app/UserRole.h"
#include "db/ConnectionSettings.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"

namespace app {

namespace {
// Start-up as scripts and installers see it (off by default).
Q_LOGGING_CATEGORY(lcLogin, "tarnwell.app", QtWarningMsg)
}  // namespace

LOGINDLG::LOGINDLG(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("教育局学生资助管理中心(登录密码579)"));
    setObjectName(QStringLiteral("LOGINDLG"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_roleList = new QComboBox(this);
    m_roleList->setObjectName(QStringLiteral("roleList"));
    m_roleList->addItems(RoleNames());
    // No role is selected at first, so Submit refuses with its choose-a-type message until the
    // user picks one, and EnableUnitLists keeps both unit lists disabled for index -1.
    m_roleList->setCurrentIndex(-1);
    m_townList = new QComboBox(this);
    m_townList->setObjectName(QStringLiteral("townList"));
    m_schoolList = new QComboBox(this);
    m_schoolList->setObjectName(QStringLiteral("schoolList"));
    m_townLabel = new QLabel(QStringLiteral("乡镇:"), this);
    m_schoolLabel = new QLabel(QStringLiteral("学校:"), this);
    m_townLabel->setBuddy(m_townList);
    m_schoolLabel->setBuddy(m_schoolList);
    // The unit lists stay hidden until ShowUnits learns that the server has per-unit accounts.
    for (QWidget* w : {static_cast<QWidget*>(m_townList), static_cast<QWidget*>(m_schoolList),
                       static_cast<QWidget*>(m_townLabel), static_cast<QWidget*>(m_schoolLabel)})
        w->setVisible(false);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_hint = new QLabel(QStringLiteral("请登录..."), this);
    m_loginButton = new QPushButton(QStringLiteral("点击登录"), this);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    // Neither button is auto-default, so QDialog does not fire a default button on Return;
    // keyPressEvent decides instead.
    m_loginButton->setAutoDefault(false);

    m_settingsButton = new QPushButton(QStringLiteral("服务器设置"), this);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setAutoDefault(false);

    auto* roleLabel = new QLabel(QStringLiteral("用户类型:"), this);
    auto* passwordLabel = new QLabel(QStringLiteral("用户密码:"), this);
    roleLabel->setBuddy(m_roleList);
    passwordLabel->setBuddy(m_password);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(12);
    layout->addWidget(roleLabel, 0, 0);
    layout->addWidget(m_roleList, 0, 1);
    layout->addWidget(m_townLabel, 1, 0);
    layout->addWidget(m_townList, 1, 1);
    layout->addWidget(m_schoolLabel, 2, 0);
    layout->addWidget(m_schoolList, 2, 1);
    layout->addWidget(passwordLabel, 3, 0);
    layout->addWidget(m_password, 3, 1);
    layout->addWidget(m_hint, 4, 0);
    layout->addWidget(m_loginButton, 4, 1, Qt::AlignRight);
    layout->addWidget(m_settingsButton, 5, 0, 1, 2, Qt::AlignLeft);
    layout->setColumnMinimumWidth(1, 220);

    connect(m_loginButton, &QPushButton::clicked, this, &LOGINDLG::Submit);
    connect(m_settingsButton, &QPushButton::clicked, this, &LOGINDLG::OpenServerSettings);
    // Changing the role re-enables the lists for that role, and changing the town refills the
    // schools for it.
    connect(m_roleList, &QComboBox::currentIndexChanged, this, &LOGINDLG::EnableUnitLists);
    connect(m_townList, &QComboBox::currentIndexChanged, this, &LOGINDLG::FillSchools);

    // Opening the dialog fixes the host (unless configured) and the second integer.
    db::ConnectionSettings& settings = db::Settings();
    if (!settings.hostConfigured)
        settings.host = QStringLiteral("127.0.0.1");
    settings.secondInteger = 9995;
    // A desk set up for the first time has nowhere to log in to yet.
    m_settingsButton->setVisible(settings.password.isEmpty() || settings.database.isEmpty());
}

void LOGINDLG::LoadUnits()
{
    m_unitsLoading = true;
    const db::ConnectionSettings settings = db::Settings();
    // The worker and the completion callback share the result through this pointer, and the
    // settings are a copy, so the task never reads the global while the dialog runs.
    auto units = std::make_shared<db::UnitList>();
    platform::StartTask([=] { *units = LoadLoginUnits(settings); },
                        [self = QPointer<LOGINDLG>(this), units] {
                            if (self)
                                self->ShowUnits(*units);
                        });
}

void LOGINDLG::ShowUnits(const db::UnitList& units)
{
    m_unitsLoading = false;
    m_units = units;
    // The lists appear only when the read succeeded and the server uses per-unit accounts.
    const bool shown = units.ok && units.unitAccounts;
    for (QWidget* w : {static_cast<QWidget*>(m_townList), static_cast<QWidget*>(m_schoolList),
                       static_cast<QWidget*>(m_townLabel), static_cast<QWidget*>(m_schoolLabel)})
        w->setVisible(shown);
    m_townList->clear();
    for (const db::UnitEntry& entry : units.units)
        if (entry.kind == db::UnitKind::Township)
            m_townList->addItem(entry.town);
    // No town is preselected, so FillSchools below leaves the school list empty until a town is
    // picked.
    m_townList->setCurrentIndex(-1);
    FillSchools();
    EnableUnitLists();
    emit UnitsLoaded();
}

void LOGINDLG::FillSchools()
{
    m_schoolList->clear();
    const QString town = m_townList->currentText();
    for (const db::UnitEntry& entry : m_units.units)
        if (entry.kind == db::UnitKind::School && entry.town == town && !town.isEmpty())
            m_schoolList->addItem(entry.school);
    m_schoolList->setCurrentIndex(-1);
}

void LOGINDLG::EnableUnitLists()
{
    const int role = m_roleList->currentIndex();
    // County enables neither list, township only the town list, school both.
    m_townList->setEnabled(role == RoleTownship || role == RoleSchool);
    m_schoolList->setEnabled(role == RoleSchool);
}

ServerSettingsDlg* LOGINDLG::OpenServerSettings()
{
    // The user's own file; the system-wide one belongs to the desk's administrator.
    const db::ConfigSource source = ConfigSourceInUse();
    QString path = source.iniPath;
    // Edits go to the default per-user path when no file was read or when the file read is the
    // system-wide one.
    if (path.isEmpty() || path == source.systemPath)
        path = db::DefaultConfigPath();
    auto* dialog = new ServerSettingsDlg(db::Settings(), path, this);
    // The dialog deletes itself when closed, so the returned pointer is valid only while it is
    // open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

void LOGINDLG::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    qCDebug(lcLogin).noquote() << QStringLiteral("login dialog shown");
    // The unit lists are read once, when the user first sees the dialog.
    if (!m_unitsRequested) {
        m_unitsRequested = true;
        LoadUnits();
    }
}

void LOGINDLG::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // While a look-up runs or a check is failing, Return is swallowed; it is accepted, so
        // QDialog's own Return handling never runs.
        if (m_loginButton->isEnabled())
            Submit();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LOGINDLG::Submit()
{
    // A second Submit while CheckLogin is still running is ignored.
    if (m_lookupRunning)
        return;
    // The button stays disabled through validation; each early return below re-enables it.
    m_loginButton->setEnabled(false);
    m_chosenIndex = m_roleList->currentIndex();
    m_passwordText.clear();
    if (m_chosenIndex < 0) {
        platform::Say(QStringLiteral("请选择用户类型."));
        m_loginButton->setEnabled(true);
        return;
    }
    // These checks apply only with per-unit accounts. For example, a school role with a town
    // chosen but school index -1 passes this check and stops at the next one.
    if (m_units.unitAccounts && m_chosenIndex != RoleCounty && m_townList->currentIndex() < 0) {
        platform::Say(QStringLiteral("请选择乡镇."));
        m_loginButton->setEnabled(true);
        return;
    }
    if (m_units.unitAccounts && m_chosenIndex == RoleSchool && m_schoolList->currentIndex() < 0) {
        platform::Say(QStringLiteral("请选择学校."));
        m_loginButton->setEnabled(true);
        return;
    }
    m_passwordText = m_password->text();
    if (m_passwordText.isEmpty()) {
        platform::Say(QStringLiteral("请输入密码."));
        m_loginButton->setEnabled(true);
        return;
    }

    // The look-up talks to the server: it runs on a task so the dialog keeps painting.
    m_lookupRunning = true;
    const int role = m_chosenIndex;
    const QString password = m_passwordText;
    const db::ConnectionSettings settings = db::Settings();
    LoginUnit unit;
    if (m_units.unitAccounts) {
        // The county sends no town, a township sends its town with an empty school, and a school
        // sends both.
        unit.town = role == RoleCounty ? QString() : m_townList->currentText();
        unit.school = role == RoleSchool ? m_schoolList->currentText() : QString();
    }
    auto outcome = std::make_shared<LoginOutcome>();
    // Role, unit, password and settings are captured by value, so later edits in the dialog do not
    // affect the running check.
    platform::StartTask([=] { *outcome = CheckLogin(role, unit, password, settings); },
                        [self = QPointer<LOGINDLG>(this), role, outcome] {
                            if (self)
                                self->FinishLookup(role, *outcome);
                        });
}

void LOGINDLG::FinishLookup(int role, const LoginOutcome& outcome)
{
    m_lookupRunning = false;
    switch (outcome.kind) {
    case LoginOutcome::Accepted:
        // Every later session of the run is the unit's own: its account, its database.
        db::SetUnitLogin({outcome.unitAccount, db::Settings().database});
        // Only unit-account logins swap the run's settings for the unit's own account, password
        // and database.
        if (outcome.unitAccount)
            db::Settings() = outcome.sessionSettings;
        SetUserRole(role);
        SetCurrentUnit(outcome.unit);
        emit WM_LOGIN_DONE();
        // The dialog closes only on acceptance; the other outcomes fall through and re-enable the
        // login button.
        accept();
        return;
    case LoginOutcome::WrongPassword:
        platform::Say(QStringLiteral("密码错误."));
        break;
    case LoginOutcome::Failed:
    case LoginOutcome::NotConfigured:
    case LoginOutcome::NoConnection:
    case LoginOutcome::NoRights:
        // Without a database nothing else works: say plainly what is missing or unreachable,
        // and offer to set the server up.
        platform::Say(outcome.error);
        m_settingsButton->setVisible(true);
        break;
    }
    m_loginButton->setEnabled(true);
}

}  // namespace app
