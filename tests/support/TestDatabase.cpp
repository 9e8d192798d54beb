/*
 * Gives each test process a database of its own on the server that the test script started. The
 * database is named from the program's file name and process id, built from the schema file and
 * then the migrations, and dropped at exit. ServerSettings reads the server from environment
 * variables, and the admin helpers open short sessions straight to that server in utf8mb4.
 * TestDatabase also copies its settings into the process-wide db::Settings(), swapping in the host
 * and port that RouteSessionsThrough set, if any. Setup failures abort the whole process; they do
 * not fail a single test.
 */
#include "support/TestDatabase.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <gtest/gtest.h>

#include "db/Migrations.h"
#include "db/Session.h"

namespace testsupport {

namespace {

// Empty until TestDatabase first runs; DropAtExit does nothing while it is.
QString g_name;
QString g_routeHost;
// A port of 0 means no route: sessions go straight to the server.
quint16 g_routePort = 0;

void Fatal(const QString& what)
{
    fprintf(stderr, "test database: %s\n", qPrintable(what));
    // abort ends the whole run at once, since every later test would need the database that could
    // not be made.
    std::abort();
}

db::ConnectionSettings AdminSettings(const QString& database)
{
    db::ConnectionSettings s = ServerSettings();
    s.database = database;
    // Admin sessions always use utf8mb4, whereas ServerSettings gives gbk; this is why texts from
    // AdminExec reach the server as UTF-8 whatever the database's own character set.
    s.charset = QStringLiteral("utf8mb4");
    return s;
}

void RunAdmin(const QString& database, const QString& sql, bool multi)
{
    db::Session session(AdminSettings(database));
    if (!session.Open())
        Fatal(QStringLiteral("cannot connect: %1").arg(session.ErrorText()));
    // Schema and migration texts hold several statements, which need multi-statement mode.
    if (multi)
        session.SetMultiStatements(true);
    if (!session.Execute(sql))
        Fatal(QStringLiteral("%1\n%2").arg(session.ErrorText(), sql.left(300)));
}

// Runs from atexit after main returns; if no connection can be opened, the database is left on the
// server and nothing is reported.
void DropAtExit()
{
    if (g_name.isEmpty())
        return;
    db::Session session(AdminSettings(QString()));
    if (session.Open())
        session.Execute(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(g_name));
}

void CreateDatabase()
{
    // Dropping first gives ResetTestDatabase an empty database to build. The default character set
    // is gbk, the same as the sessions that ServerSettings describes.
    RunAdmin(QString(),
             QStringLiteral("DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1` DEFAULT CHARACTER SET gbk")
                 .arg(g_name),
             true);
    // The schema, then every migration in order, as a county server gets them.
    QFile script(QStringLiteral(TARNWELL_SOURCE_DIR "/sql/schema.sql"));
    if (!script.open(QIODevice::ReadOnly))
        Fatal(QStringLiteral("cannot read %1").arg(script.fileName()));
    RunAdmin(g_name, QString::fromUtf8(script.readAll()), true);
    const db::MigrationRun run =
        db::ApplyMigrations(AdminSettings(g_name), QStringLiteral(TARNWELL_SOURCE_DIR "/sql/migrations"));
    if (!run.ok)
        Fatal(QStringLiteral("migration %1: %2").arg(run.failedFile, run.error));
}

}  // namespace

db::ConnectionSettings ServerSettings()
{
    db::ConnectionSettings s;
    const QByteArray port = qgetenv("TARNWELL_TEST_DB_PORT");
    if (port.isEmpty())
        Fatal(QStringLiteral("TARNWELL_TEST_DB_PORT is not set: run the tests through scripts/test"));
    s.host = qEnvironmentVariable("TARNWELL_TEST_DB_HOST", QStringLiteral("127.0.0.1"));
    s.port = port.toUInt();
    s.user = qEnvironmentVariable("TARNWELL_TEST_DB_USER");
    s.password = qEnvironmentVariable("TARNWELL_TEST_DB_PASSWORD");
    s.charset = QStringLiteral("gbk");
    return s;
}

const db::ConnectionSettings& TestDatabase()
{
    // A function-local static runs its initialiser once per process, so the database is created
    // once and later calls only reinstall the settings.
    static db::ConnectionSettings settings = [] {
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        g_name = QStringLiteral("tw_%1_%2").arg(program).arg(QCoreApplication::applicationPid());
        // The name goes between backquotes in SQL; hyphens become underscores, so a program named
        // unit-tests with pid 42 gives tw_unit_tests_42.
        g_name.replace(u'-', u'_');
        CreateDatabase();
        // Registered only after creation succeeded; a Fatal before this point aborts with no drop
        // registered.
        std::atexit(DropAtExit);
        db::ConnectionSettings s = ServerSettings();
        s.database = g_name;
        return s;
    }();
    // Reassigned on every call, so a test that changed the process-wide settings gets them back by
    // calling TestDatabase again.
    db::Settings() = settings;
    // Only the process-wide copy is redirected; the returned settings keep the server's own
    // address, which the admin helpers use.
    if (g_routePort != 0) {
        db::Settings().host = g_routeHost;
        db::Settings().port = g_routePort;
    }
    return settings;
}

void RouteSessionsThrough(const QString& host, quint16 port)
{
    g_routeHost = host;
    g_routePort = port;
    // Applies the route at once. Called with port 0, it puts the server's own address back into
    // the process-wide settings.
    TestDatabase();
}

void ResetTestDatabase()
{
    TestDatabase();
    // Calling TestDatabase first makes sure g_name is set and the drop at exit is registered
    // before the rebuild.
    CreateDatabase();
}

void AdminExec(const QString& sql)
{
    db::Session session(AdminSettings(TestDatabase().database));
    ASSERT_TRUE(session.Open());
    session.SetMultiStatements(true);
    // ASSERT in a void helper returns only from this helper; the calling test goes on, already
    // marked failed.
    ASSERT_TRUE(session.Execute(sql)) << session.ErrorText().toStdString() << "\n" << sql.toStdString();
}

QString AdminScalar(const QString& sql)
{
    db::Session session(AdminSettings(TestDatabase().database));
    if (!session.Open())
        return QString();
    db::Result r = session.Query(sql);
    // A failed connection and a result with no rows both give an empty text, indistinguishable
    // from an empty value.
    if (!r.Next())
        return QString();
    return r.Value(0);
}

uint32_t ClosedLoopbackPort()
{
    // Binding to port 0 lets the system choose a free loopback port; the socket is closed without
    // listening, so nothing is left listening there.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace testsupport
