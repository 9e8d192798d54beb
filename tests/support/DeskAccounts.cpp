#include "support/DeskAccounts.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>

#include "db/Session.h"
#include "support/TestDatabase.h"

namespace testsupport {

namespace {

QString UserOf(Desk desk)
{
    static const char* const letters[] = {"r", "t", "c"};
    return QStringLiteral("tw%1_%2")
        .arg(QLatin1String(letters[int(desk)]))
        .arg(QCoreApplication::applicationPid());
}

QString PasswordOf(Desk desk)
{
    static const char* const words[] = {"reporting-pw", "township-pw", "county-pw"};
    return QLatin1String(words[int(desk)]);
}

void DropAccountsAtExit()
{
    db::ConnectionSettings s = ServerSettings();
    db::Session session(s);
    if (!session.Open())
        return;
    for (Desk desk : {Desk::Reporting, Desk::Township, Desk::County})
        session.Execute(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(UserOf(desk)));
}

}  // namespace

ScriptRun RunAccountsScript(const QString& moreSettings)
{
    static const bool registered = [] { return std::atexit(DropAccountsAtExit) == 0; }();
    (void)registered;
    const db::ConnectionSettings& settings = TestDatabase();
    QString client = QStandardPaths::findExecutable(QStringLiteral("mariadb"));
    if (client.isEmpty())
        client = QStandardPaths::findExecutable(QStringLiteral("mysql"));
    ScriptRun run;
    if (client.isEmpty()) {
        run.output = QStringLiteral("no mariadb or mysql client on PATH");
        return run;
    }
    const QString names =
        QStringLiteral("SET @reporting_user='%1', @reporting_password='%2', @township_user='%3', "
                       "@township_password='%4', @county_user='%5', @county_password='%6'")
            .arg(UserOf(Desk::Reporting), PasswordOf(Desk::Reporting), UserOf(Desk::Township),
                 PasswordOf(Desk::Township), UserOf(Desk::County), PasswordOf(Desk::County)) +
        moreSettings;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QStringLiteral(TARNWELL_SOURCE_DIR "/sql/accounts.sql"));
    process.start(client, {QStringLiteral("--no-defaults"), QStringLiteral("--host=%1").arg(settings.host),
                           QStringLiteral("--port=%1").arg(settings.port),
                           QStringLiteral("--user=%1").arg(settings.user),
                           QStringLiteral("--password=%1").arg(settings.password),
                           QStringLiteral("--init-command=%1").arg(names), settings.database});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.output = QStringLiteral("the client did not finish");
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

db::ConnectionSettings DeskSettings(Desk desk)
{
    db::ConnectionSettings s = TestDatabase();
    s.user = UserOf(desk);
    s.password = PasswordOf(desk);
    return s;
}

void UseDesk(Desk desk)
{
    const db::ConnectionSettings settings = DeskSettings(desk);
    db::Settings() = settings;
}

}  // namespace testsupport
