// Migrations: split as the command-line clients split them, applied once each in order,
// recorded only when whole, and safe to run again.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "db/Migrations.h"
#include "db/ServerCheck.h"
#include "support/TestDatabase.h"

using namespace db;

namespace {

QStringList Texts(const QList<ScriptStatement>& statements)
{
    // Keeps only each statement's text, so the cases compare plain string lists.
    QStringList out;
    for (const ScriptStatement& s : statements)
        out << s.text;
    return out;
}

void Write(const QString& path, const QString& text)
{
    QFile file(path);
    // An ASSERT inside a void helper leaves only the helper on failure; the test itself carries
    // on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// A folder holding the real migrations and the extra files given.
void CopyRealMigrations(const QString& to)
{
    // The macro's path and the literal join into one string: the project's own migration folder.
    const QString from = QStringLiteral(TARNWELL_SOURCE_DIR "/sql/migrations");
    for (const QString& file : MigrationFiles(from))
        ASSERT_TRUE(QFile::copy(QDir(from).filePath(file), QDir(to).filePath(file)));
}

// What --check-server prints for `settings`, measured against the migrations in `dir`.
QString CheckText(const ConnectionSettings& settings, const QString& dir)
{
    QString text;
    // Joins each printed line with a newline so tests can search the whole report for one exact
    // line.
    for (const CheckLine& line : CheckServer(settings, dir).lines)
        text += line.Printed() + u'\n';
    return text;
}

}  // namespace

TEST(Migrations, SplitsLikeTheClient)
{
    struct Case {
        const char* script;
        QStringList statements;
    };
    const Case cases[] = {
        {"SELECT 1; SELECT 2;", {"SELECT 1", "SELECT 2"}},
        // Delimiters inside quotes, names and comments do not end a statement.
        {"INSERT INTO t VALUES ('a;b', \"c;d\"); SELECT `x;y` FROM t;",
         {"INSERT INTO t VALUES ('a;b', \"c;d\")", "SELECT `x;y` FROM t"}},
        {"SELECT 'it''s; here', 'back\\'; slash';", {"SELECT 'it''s; here', 'back\\'; slash'"}},
        {"-- a; comment\nSELECT 1; # another; one\n/* block; */ SELECT 2;", {"SELECT 1", "SELECT 2"}},
        // "--" without a space is an operator, not a comment.
        {"SELECT 1--1;", {"SELECT 1--1"}},
        // Comments the server reads stay.
        {"/*!80023 SET @a = 1 */; CREATE TABLE t (/*!80023 k INT, */ v INT);",
         {"/*!80023 SET @a = 1 */", "CREATE TABLE t (/*!80023 k INT, */ v INT)"}},
        {"DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END //\ndelimiter ;\nCALL p();",
         {"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", "CALL p()"}},
        {"SELECT 1", {"SELECT 1"}},
        {"  -- nothing\n;\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(SplitSqlScript(QString::fromUtf8(c.script))), c.statements) << c.script;

    const QList<ScriptStatement> lines =
        SplitSqlScript(QStringLiteral("-- head\nSELECT 1;\n\nSELECT\n'a\nb';\nDELIMITER $$\nSELECT 3$$"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].line, 2);
    EXPECT_EQ(lines[1].line, 4);
    EXPECT_EQ(lines[2].line, 8);
}

TEST(Migrations, FilesInNumberOrderOnly)
{
    QTemporaryDir dir;
    // In this set only names with a three-digit number and a .sql ending survive, in numeric
    // order: 02-short.sql, accounts.sql and 003-c.txt are dropped.
    for (const char* name : {"010-b.sql", "002-a.sql", "accounts.sql", "02-short.sql", "003-c.txt", "100-z.sql"})
        Write(dir.filePath(QString::fromLatin1(name)), QStringLiteral("SELECT 1;"));
    EXPECT_EQ(MigrationFiles(dir.path()),
              QStringList({QStringLiteral("002-a.sql"), QStringLiteral("010-b.sql"), QStringLiteral("100-z.sql")}));
}

// A database made from the schema alone takes every migration; a second run applies nothing;
// a file that fails is not recorded and stops the files after it; mended, the run goes on.
TEST(Migrations, AppliedOnceRecordedWholeStoppedAtAFailure)
{
    // The reset database is built from the schema with every real migration already recorded, as
    // the check of applied names below shows.
    testsupport::ResetTestDatabase();
    const ConnectionSettings& settings = testsupport::TestDatabase();
    const QString real = QStringLiteral(TARNWELL_SOURCE_DIR "/sql/migrations");
    const QStringList files = MigrationFiles(real);
    ASSERT_GE(files.size(), 3);

    AppliedMigrations applied = ReadAppliedMigrations(settings);
    ASSERT_TRUE(applied.readable) << applied.error.toStdString();
    EXPECT_EQ(applied.names, files);

    MigrationRun again = ApplyMigrations(settings, real);
    EXPECT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_TRUE(again.applied.isEmpty());
    EXPECT_EQ(again.skipped, files);

    // Every file again on the same database (as on one that took them by hand): no error, no change.
    testsupport::AdminExec(QStringLiteral("DELETE FROM tarnwell_migration"));
    const QString columns = testsupport::AdminScalar(QStringLiteral(
        "SELECT GROUP_CONCAT(CONCAT(TABLE_NAME, '.', COLUMN_NAME) ORDER BY TABLE_NAME, ORDINAL_POSITION) "
        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()"));
    again = ApplyMigrations(settings, real);
    EXPECT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(again.applied, files);
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral(
                  "SELECT GROUP_CONCAT(CONCAT(TABLE_NAME, '.', COLUMN_NAME) ORDER BY TABLE_NAME, ORDINAL_POSITION) "
                  "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()")),
              columns);

    QTemporaryDir dir;
    CopyRealMigrations(dir.path());
    // Uses DELIMITER to create a procedure whose body holds a semicolon, then calls and drops it;
    // the split must honour the delimiter change.
    Write(dir.filePath(QStringLiteral("900-table.sql")),
          QStringLiteral("CREATE TABLE IF NOT EXISTS `表_九百` (`k` INT NOT NULL PRIMARY KEY);\n"
                         "DELIMITER //\nCREATE PROCEDURE `p900`() BEGIN INSERT IGNORE INTO `表_九百` VALUES (1); END //\n"
                         "DELIMITER ;\nCALL `p900`();\nDROP PROCEDURE `p900`;\n"));
    Write(dir.filePath(QStringLiteral("901-broken.sql")),
          QStringLiteral("-- fails on its third line\nINSERT IGNORE INTO `表_九百` VALUES (2);\nSELEKT 1;\n"));
    Write(dir.filePath(QStringLiteral("902-later.sql")), QStringLiteral("INSERT IGNORE INTO `表_九百` VALUES (3);\n"));

    QStringList heard;
    // The callback hears each file as it is taken up, including the one that fails, but not 902,
    // which never starts.
    MigrationRun run = ApplyMigrations(settings, dir.path(), [&heard](const QString& f) { heard << f; });
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.applied, QStringList({QStringLiteral("900-table.sql")}));
    EXPECT_EQ(heard, QStringList({QStringLiteral("900-table.sql"), QStringLiteral("901-broken.sql")}));
    EXPECT_EQ(run.failedFile, QStringLiteral("901-broken.sql"));
    EXPECT_TRUE(run.error.startsWith(QStringLiteral("第 3 行的语句失败: "))) << run.error.toStdString();
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(k ORDER BY k) FROM `表_九百`")),
              QStringLiteral("1,2"));
    // Only the file that ran whole is recorded; 901 ran in part and is left out.
    EXPECT_EQ(ReadAppliedMigrations(settings).names, files + QStringList{QStringLiteral("900-table.sql")});
    // The check of a desk names what is missing.
    QString check = CheckText(settings, dir.path());
    EXPECT_TRUE(check.contains(QStringLiteral("[问题] 数据库缺少迁移 901-broken.sql, 902-later.sql: "
                                              "请服务器管理员运行 tarnwell --migrate\n")))
        << check.toStdString();

    // The mended file inserts 2 again; IGNORE makes the existing row harmless.
    Write(dir.filePath(QStringLiteral("901-broken.sql")), QStringLiteral("INSERT IGNORE INTO `表_九百` VALUES (2);\n"));
    run = ApplyMigrations(settings, dir.path());
    EXPECT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_EQ(run.applied, QStringList({QStringLiteral("901-broken.sql"), QStringLiteral("902-later.sql")}));
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(k ORDER BY k) FROM `表_九百`")),
              QStringLiteral("1,2,3"));
    check = CheckText(settings, dir.path());
    // All real files plus 900, 901 and 902 count as applied, hence files.size() + 3.
    EXPECT_TRUE(check.contains(
        QStringLiteral("[正常] 数据库迁移已执行 %1 个, 最新的是 902-later.sql\n").arg(files.size() + 3)))
        << check.toStdString();
    // Resets again so later tests do not see the extra table or its records.
    testsupport::ResetTestDatabase();
}
