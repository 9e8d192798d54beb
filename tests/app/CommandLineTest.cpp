// The verbs the people who set desks up type: run in the process where that shows the fault
// best, and through the real program where its exit status is what they see.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "app/CommandLine.h"
#include "app/LoginCheck.h"
#include "db/Migrations.h"
#include "support/TestDatabase.h"

using namespace app;

namespace {

// Result of one in-process run. status stays empty when RunCommandLine returns no exit status,
// which is what the verb-less cases expect. out and err collect what the verb wrote to its two
// streams.
struct VerbRun {
    std::optional<int> status;
    QString out, err;
};

// Prepends the program name as the first argument, as a real command line carries it, and runs the
// verb inside the test process. The default input is the process's own standard input; tests pass
// a memory stream or a terminal instead.
VerbRun RunVerb(const QStringList& args, FILE* input = stdin)
{
    VerbRun r;
    QTextStream out(&r.out), err(&r.err);
    r.status = RunCommandLine(QStringList{QStringLiteral("tarnwell")} + args, out, err, input);
    // QTextStream buffers its writes, so without these flushes the strings copied into the result
    // could lack the last text written.
    out.flush();
    err.flush();
    return r;
}

// The installed program's view: only the environment names the server.
QProcess* StartProgram(const QStringList& args, const db::ConnectionSettings& s, const QString& home)
{
    // The process is started but not waited for. The caller owns the returned object and must wait
    // for it, which the tests do through unique_ptr and waitForFinished.
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both home variables point at the caller's fresh directory, and TARNWELL_CONFIG is removed
    // below, so no configuration file from the tester's own account is in the program's reach.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    env.insert(QStringLiteral("TARNWELL_DB_HOST"), s.host);
    env.insert(QStringLiteral("TARNWELL_DB_PORT"), QString::number(s.port));
    env.insert(QStringLiteral("TARNWELL_DB_NAME"), s.database);
    env.insert(QStringLiteral("TARNWELL_DB_USER"), s.user);
    env.insert(QStringLiteral("TARNWELL_DB_PASSWORD"), s.password);
    env.remove(QStringLiteral("TARNWELL_CONFIG"));
    p->setProcessEnvironment(env);
    // TARNWELL_BINARY is a build-time macro holding the built program's path.
    p->start(QStringLiteral(TARNWELL_BINARY), args);
    return p;
}

}  // namespace

TEST(CommandLine, VersionHelpAndWindow)
{
    VerbRun v = RunVerb({QStringLiteral("--version")});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, QStringLiteral("tarnwell %1\n").arg(VersionText()));
    // If VersionText were empty, the output "tarnwell \n" would still pass the check above; this
    // catches that.
    EXPECT_FALSE(VersionText().isEmpty());

    VerbRun h = RunVerb({QStringLiteral("--help")});
    EXPECT_EQ(h.status, 0);
    // Each of the four verb names must appear somewhere in the help text; on failure the missing
    // name is printed.
    for (const char* verb : {"--check-server", "--hash-password", "--config", "--version"})
        EXPECT_TRUE(h.out.contains(QString::fromLatin1(verb))) << verb;

    // No verb, or only a configuration file: the window.
    EXPECT_FALSE(RunVerb({}).status.has_value());
    // A --config with its file name is not a verb, so this run also ends with no status.
    EXPECT_FALSE(RunVerb({QStringLiteral("--config"), QStringLiteral("x.conf")}).status.has_value());
}

TEST(CommandLine, HashPasswordFromArgumentOrInput)
{
    // The expected line is built from HashPassword itself. These checks therefore pin the output
    // format, and that an argument and a piped line give the same hash, rather than the hash
    // function; the non-ASCII password makes both paths read the same multi-byte text.
    const QString line = QStringLiteral("county_password_sha256=%1\n").arg(HashPassword(QStringLiteral("县579")));
    VerbRun arg = RunVerb({QStringLiteral("--hash-password"), QStringLiteral("县579")});
    EXPECT_EQ(arg.status, 0);
    EXPECT_EQ(arg.out, line);

    char text[] = "县579\n";
    // The length leaves out the array's terminating zero. The UTF-8 text is 7 bytes (3 for the
    // ideograph, 3 digits, the newline) while sizeof is 8, so the stream ends right after the
    // newline.
    FILE* piped = fmemopen(text, sizeof text - 1, "r");
    VerbRun in = RunVerb({QStringLiteral("--hash-password")}, piped);
    fclose(piped);
    EXPECT_EQ(in.status, 0);
    EXPECT_EQ(in.out, line);

    char empty[] = "\n";
    FILE* none = fmemopen(empty, 1, "r");
    VerbRun e = RunVerb({QStringLiteral("--hash-password")}, none);
    fclose(none);
    // An empty line counts as no password: status 2, nothing on standard output, and only the
    // empty-password message on standard error.
    EXPECT_EQ(e.status, 2);
    EXPECT_TRUE(e.out.isEmpty());
    EXPECT_EQ(e.err, QStringLiteral("密码不能为空.\n"));
}

// Typed at a terminal, the password does not appear on it, and the terminal echoes again after.
TEST(CommandLine, HashPasswordAtATerminalIsNotEchoed)
{
    // A pseudo-terminal pair. grantpt and unlockpt must succeed before the slave side can be
    // opened, and O_NOCTTY keeps either side from becoming the test process's controlling
    // terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Wrapping the slave in a FILE gives the verb an input that is a real terminal, unlike the
    // memory streams of the other tests.
    FILE* terminal = fdopen(slave, "r");

    // The keys are typed once the program has asked for the password.
    std::atomic<bool> typed{false};
    // Polls the slave's settings every 10 ms, at most 500 times (about 5 s), and types only once
    // ECHO is cleared. Keys typed earlier would be echoed back to the master and show up in the
    // check below.
    std::thread typist([&] {
        for (int i = 0; i < 500; ++i) {
            termios t{};
            tcgetattr(slave, &t);
            if (!(t.c_lflag & ECHO)) {
                // typed becomes true only if all 7 bytes of "s3cret\n" were written.
                typed = write(master, "s3cret\n", 7) == 7;
                return;
            }
            usleep(10000);
        }
    });
    VerbRun r = RunVerb({QStringLiteral("--hash-password")}, terminal);
    typist.join();
    ASSERT_TRUE(typed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, QStringLiteral("county_password_sha256=%1\n").arg(HashPassword(QStringLiteral("s3cret"))));
    // The prompt goes to the error stream, so standard output holds just the hash line.
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("密码: ")));

    QByteArray shown;
    pollfd pfd{master, POLLIN, 0};
    // Collects everything the terminal sent to the master side, stopping after 200 ms with nothing
    // new or on a failed read. Any echo of the typed password would land here.
    while (poll(&pfd, 1, 200) > 0) {
        char buf[256];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        shown.append(buf, n);
    }
    EXPECT_FALSE(shown.contains("s3cret")) << shown.constData();
    termios after{};
    tcgetattr(slave, &after);
    // The verb must turn ECHO back on before returning; otherwise the terminal stays silent after
    // the program ends.
    EXPECT_TRUE(after.c_lflag & ECHO);
    // fclose also closes the slave descriptor that fdopen wrapped.
    fclose(terminal);
    close(master);
}

// The real program against the test server: all well, then one fixed table gone.
TEST(CommandLine, CheckServerExitsNonZeroWhenAFixedTableIsMissing)
{
    // The database is reset first because the test drops a fixed table, and again at the end so
    // later tests find that table back.
    testsupport::ResetTestDatabase();
    const db::ConnectionSettings s = testsupport::TestDatabase();
    QTemporaryDir home;

    std::unique_ptr<QProcess> ok(StartProgram({QStringLiteral("--check-server")}, s, home.path()));
    ASSERT_TRUE(ok->waitForFinished(60000));
    const QString okOut = QString::fromUtf8(ok->readAllStandardOutput());
    // On failure, both output streams are printed beside the exit code.
    EXPECT_EQ(ok->exitCode(), 0) << okOut.toStdString() << ok->readAllStandardError().constData();
    EXPECT_FALSE(okOut.contains(QStringLiteral("[问题]"))) << okOut.toStdString();
    EXPECT_TRUE(okOut.contains(QStringLiteral("[正常] 固定表齐全"))) << okOut.toStdString();

    // The table is dropped through the administrator connection, between two runs against the same
    // database, so the missing table is the only difference between them.
    testsupport::AdminExec(QStringLiteral("DROP TABLE tablebak"));
    std::unique_ptr<QProcess> bad(StartProgram({QStringLiteral("--check-server")}, s, home.path()));
    ASSERT_TRUE(bad->waitForFinished(60000));
    const QString badOut = QString::fromUtf8(bad->readAllStandardOutput());
    EXPECT_EQ(bad->exitCode(), 1);
    EXPECT_TRUE(badOut.contains(QStringLiteral("\n[问题] 缺少固定表: tablebak (见 schema.sql)\n"))) << badOut.toStdString();

    // A server that does not answer is named with its port, and nothing further is claimed.
    db::ConnectionSettings off = s;
    // The message must carry the host and this changed port, and no check of the fixed tables may
    // follow a failed connection.
    off.port = 1;
    std::unique_ptr<QProcess> down(StartProgram({QStringLiteral("--check-server")}, off, home.path()));
    ASSERT_TRUE(down->waitForFinished(60000));
    const QString downOut = QString::fromUtf8(down->readAllStandardOutput());
    EXPECT_EQ(down->exitCode(), 1);
    EXPECT_TRUE(downOut.contains(QStringLiteral("[问题] 无法连接服务器 %1:1: ").arg(s.host))) << downOut.toStdString();
    EXPECT_FALSE(downOut.contains(QStringLiteral("固定表"))) << downOut.toStdString();
    testsupport::ResetTestDatabase();
}

// --migrate as the server's administrator: what it applies and records it says; a second run
// says there is nothing to do; a wrong password or a failing file ends non-zero.
TEST(CommandLine, MigrateAppliesWhatIsMissingAndSaysSo)
{
    testsupport::ResetTestDatabase();
    const db::ConnectionSettings s = testsupport::TestDatabase();
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("tarnwell.conf"));
    {
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The configuration names host, port, database and the user tarnwell_school, but no
        // password. --migrate takes the administrator's name from --admin and the password from
        // the input line.
        file.write(QStringLiteral("[database]\nhost=%1\nport=%2\nname=%3\nuser=tarnwell_school\n")
                       .arg(s.host).arg(s.port).arg(s.database).toUtf8());
    }
    const QString migrations = QStringLiteral(TARNWELL_SOURCE_DIR "/sql/migrations");
    // Feeds the password as one line through a memory stream. line must outlive the run, since
    // fmemopen reads from that buffer.
    auto migrate = [&](const QByteArray& password) {
        QByteArray line = password + '\n';
        FILE* in = fmemopen(line.data(), static_cast<size_t>(line.size()), "r");
        VerbRun r = RunVerb({QStringLiteral("--migrate"), QStringLiteral("--config"), conf, QStringLiteral("--admin"),
                             s.user, QStringLiteral("--migrations"), migrations},
                            in);
        fclose(in);
        return r;
    };
    // Only the first migration's record is left, so the next run finds every later file unapplied.
    // With N files it applies N-1, reports 1 as done before, and leaves N rows recorded.
    testsupport::AdminExec(QStringLiteral("DELETE FROM tarnwell_migration WHERE name <> '001-migration-record.sql'"));
    const int count = int(db::MigrationFiles(migrations).size());

    VerbRun first = migrate(s.password.toUtf8());
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    // Files are applied in name order, 002 before 003, and each is announced as it runs.
    EXPECT_TRUE(first.out.startsWith(QStringLiteral("执行 002-keys.sql\n执行 003-indexes.sql\n"))) << first.out.toStdString();
    EXPECT_TRUE(first.out.endsWith(
        QStringLiteral("数据库 %1 执行了 %2 个迁移, 已记录在 tarnwell_migration; 此前已执行 1 个.\n")
            .arg(s.database)
            .arg(count - 1)))
        << first.out.toStdString();
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT COUNT(*) FROM tarnwell_migration")), QString::number(count));

    VerbRun second = migrate(s.password.toUtf8());
    EXPECT_EQ(second.status, 0);
    // With all N recorded, the second run applies nothing and reports N as done before.
    EXPECT_EQ(second.out, QStringLiteral("数据库 %1 已是最新: %2 个迁移此前都已执行.\n").arg(s.database).arg(count));

    // A wrong administrator password ends with status 1, with a message on standard error only.
    VerbRun wrong = migrate("not-the-password");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.out.isEmpty());
    EXPECT_FALSE(wrong.err.isEmpty());

    QTemporaryDir broken;
    {
        QFile file(broken.filePath(QStringLiteral("001-bad.sql")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("SELECT 1;\nSELEKT 2;\n");
    }
    QByteArray line = s.password.toUtf8() + '\n';
    FILE* in = fmemopen(line.data(), static_cast<size_t>(line.size()), "r");
    VerbRun bad = RunVerb({QStringLiteral("--migrate"), QStringLiteral("--config"), conf, QStringLiteral("--admin"), s.user,
                           QStringLiteral("--migrations"), broken.path()},
                          in);
    fclose(in);
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.startsWith(QStringLiteral("迁移 001-bad.sql 失败, 第 2 行的语句失败: "))) << bad.err.toStdString();
    EXPECT_TRUE(bad.err.endsWith(
        QStringLiteral("001-bad.sql 未记录为已执行, 其后的迁移未执行; 改正后再运行 tarnwell --migrate.\n")));
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT COUNT(*) FROM tarnwell_migration WHERE name = '001-bad.sql'")),
              QStringLiteral("0"));
    testsupport::ResetTestDatabase();
}
