/*
 * Test helpers that create desk accounts on the database server by running SQL scripts through the
 * server's own command-line client, then let tests connect as one of those accounts.
 * RunUnitsScript and RunUnitsMigration both go through RunFile and RunClient. The first call of
 * either registers an exit handler that drops the accounts carrying the database's prefix, plus
 * the two view databases. The account getters read names and passwords back through AdminScalar.
 * UnitSettings and UseUnit turn an account into connection settings and install them for the whole
 * process.
 */
#include "support/DeskAccounts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdlib>
#include <gtest/gtest.h>

#include "db/Session.h"
#include "support/TestDatabase.h"

namespace testsupport {

namespace {

// Every account and view database the set-up made for the test database, on the way out
// (before the database itself goes: atexit runs the later registration first).
void DropUnitsAtExit()
{
    db::ConnectionSettings s = ServerSettings();
    db::Session session(s);
    // If the server cannot be reached at exit, nothing is dropped and the accounts stay.
    if (!session.Open())
        return;
    const QString database = TestDatabase().database;
    QStringList accounts;
    // The prefix's underscores are escaped so LIKE matches them literally. For example, prefix
    // "my_db" gives the pattern "my\_db\_%", which matches "my_db_dir" but not "myXdb_dir".
    db::Result users = session.Query(QStringLiteral("SELECT CONCAT(QUOTE(User),'@',QUOTE(Host)) FROM mysql.user "
                                                    "WHERE User LIKE '%1\\_%'")
                                         .arg(AccountPrefix(database).replace(u'_', QStringLiteral("\\_"))));
    while (users.Next())
        accounts << users.Value(0);
    users = db::Result();
    for (const QString& account : accounts)
        session.Execute(QStringLiteral("DROP USER IF EXISTS %1").arg(account));
    session.Execute(QStringLiteral("DROP DATABASE IF EXISTS `%1_school`").arg(database));
    session.Execute(QStringLiteral("DROP DATABASE IF EXISTS `%1_town`").arg(database));
}

void RegisterCleanUp()
{
    // The lambda runs once per process. TestDatabase is called before atexit so this handler is
    // registered later than anything TestDatabase set up, and therefore runs earlier at exit. A
    // failed registration is ignored.
    static const bool registered = [] {
        TestDatabase();
        return std::atexit(DropUnitsAtExit) == 0;
    }();
    (void)registered;
}

ScriptRun RunFile(const db::ConnectionSettings& settings, const QString& file, const QStringList& arguments)
{
    // Paths are relative to the source tree. An unreadable file gives status -1 with a message,
    // and no client is started.
    QFile script(QStringLiteral(TARNWELL_SOURCE_DIR "/") + file);
    if (!script.open(QIODevice::ReadOnly))
        return ScriptRun{-1, QStringLiteral("cannot read %1").arg(script.fileName())};
    return RunClient(settings, QString::fromUtf8(script.readAll()), arguments);
}

QString Scalar(const QString& sql)
{
    return AdminScalar(sql);
}

UnitAccount Named(const QString& kind, const QString& town, const QString& school)
{
    UnitAccount unit;
    unit.kind = kind;
    unit.town = town;
    unit.school = school;
    // For the county, the empty town and school match rows whose town and school are ''.
    unit.user = Scalar(QStringLiteral("SELECT account FROM unit_names WHERE kind='%1' AND town='%2' AND school='%3'")
                           .arg(kind, town, school));
    // EXPECT rather than ASSERT: the test goes on with an empty user name.
    EXPECT_FALSE(unit.user.isEmpty()) << "no account for " << kind.toStdString() << ' ' << town.toStdString()
                                      << ' ' << school.toStdString();
    return unit;
}

}  // namespace

QString AccountPrefix(const QString& database)
{
    // A name of 1 to 20 letters, digits or underscores is used as it stands. Anything else becomes
    // "tw" plus the first 10 hex digits of its MD5, 12 characters in all. For example, "test-db"
    // has a hyphen, so it is hashed.
    const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]{1,20}$"));
    if (plain.match(database).hasMatch())
        return database;
    return QStringLiteral("tw") +
           QString::fromLatin1(QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Md5).toHex().left(10));
}

ScriptRun RunClient(const db::ConnectionSettings& settings, const QString& input, const QStringList& extraArguments)
{
    QString client = QStandardPaths::findExecutable(QStringLiteral("mariadb"));
    if (client.isEmpty())
        client = QStandardPaths::findExecutable(QStringLiteral("mysql"));
    ScriptRun run;
    if (client.isEmpty()) {
        run.output = QStringLiteral("no mariadb or mysql client on PATH");
        return run;
    }
    // --no-defaults stays first, because the client only accepts it in that position. It also
    // keeps any option files from changing the connection.
    QStringList arguments = {QStringLiteral("--no-defaults"),
                             QStringLiteral("--host=%1").arg(settings.host),
                             QStringLiteral("--port=%1").arg(settings.port),
                             QStringLiteral("--user=%1").arg(settings.user),
                             QStringLiteral("--password=%1").arg(settings.password),
                             QStringLiteral("--default-character-set=utf8mb4")};
    arguments << extraArguments;
    if (!settings.database.isEmpty())
        arguments << settings.database;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(client, arguments);
    // Closing the write channel gives the client end-of-input, so it exits after the last
    // statement.
    process.write(input.toUtf8());
    process.closeWriteChannel();
    // After 120 seconds the client is killed, and the status stays -1.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.output = QStringLiteral("the client did not finish");
        return run;
    }
    // A crashed client counts as -1 rather than its exit code.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

ScriptRun RunUnitsScript(const QString& moreSettings)
{
    RegisterCleanUp();
    // moreSettings is appended directly, so it must start with a comma.
    const QString settings = QStringLiteral("SET @county_password='%1', @directory_password='%2'")
                                 .arg(kCountyPassword, kDirectoryPassword) +
                             moreSettings;
    // --init-command runs the SET on connecting, before the script's first statement.
    return RunFile(TestDatabase(), QStringLiteral("sql/setup/units.sql"),
                   {QStringLiteral("--init-command=%1").arg(settings)});
}

ScriptRun RunUnitsMigration(const db::ConnectionSettings& settings)
{
    RegisterCleanUp();
    // An empty user means the test database's own settings are used.
    return RunFile(settings.user.isEmpty() ? TestDatabase() : settings,
                   QStringLiteral("sql/migrations/010-unit-accounts.sql"), {});
}

UnitAccount CountyAccount()
{
    UnitAccount unit = Named(QStringLiteral("county"), QString(), QString());
    // The county's password is the set-up constant, not read from a table.
    unit.password = kCountyPassword;
    return unit;
}

UnitAccount DirectoryAccount()
{
    UnitAccount unit;
    unit.kind = QStringLiteral("dir");
    // No lookup is done: the name is always the prefix followed by "_dir".
    unit.user = AccountPrefix(TestDatabase().database) + QStringLiteral("_dir");
    unit.password = kDirectoryPassword;
    return unit;
}

UnitAccount TownAccount(const QString& town)
{
    UnitAccount unit = Named(QStringLiteral("town"), town, QString());
    // The town's password is keyed by the town's name alone.
    unit.password = Scalar(QStringLiteral("SELECT password FROM tows_account WHERE account='%1'").arg(town));
    return unit;
}

UnitAccount SchoolAccount(const QString& town, const QString& school)
{
    UnitAccount unit = Named(QStringLiteral("school"), town, school);
    unit.password = Scalar(
        QStringLiteral("SELECT password FROM school_account WHERE townsname='%1' AND account='%2'").arg(town, school));
    return unit;
}

QString UnitDatabase(const UnitAccount& unit)
{
    const QString base = TestDatabase().database;
    // Any kind other than school or town, county and dir included, works in the base database.
    if (unit.kind == QLatin1String("school"))
        return base + QStringLiteral("_school");
    if (unit.kind == QLatin1String("town"))
        return base + QStringLiteral("_town");
    return base;
}

db::ConnectionSettings UnitSettings(const UnitAccount& unit)
{
    db::ConnectionSettings s = TestDatabase();
    s.user = unit.user;
    s.password = unit.password;
    s.database = UnitDatabase(unit);
    return s;
}

void UseUnit(const UnitAccount& unit)
{
    const db::ConnectionSettings settings = UnitSettings(unit);
    db::Settings() = settings;
}

}  // namespace testsupport
