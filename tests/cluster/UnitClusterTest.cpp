// Unit accounts on the three-node cluster: accounts, grants and views are DDL, which every node
// applies before the statement returns, so a unit works at once on any node.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "db/ConnectionSettings.h"

namespace {

const QString kDatabase = QStringLiteral("tarnwell_units");

struct ClientRun {
    int status = -1;
    QString output;
};

// The plain client on node `node` (1…3): as root through the node's socket when `user` is
// empty, else as `user` over TCP.
ClientRun Client(int node, const QString& user, const QString& password, const QString& database, const QString& sql,
           const QStringList& more = {})
{
    const QList<db::HostPort> nodes = db::ParseHosts(qEnvironmentVariable("TARNWELL_TEST_CLUSTER_HOSTS"));
    QStringList arguments = {QStringLiteral("--no-defaults"), QStringLiteral("--default-character-set=utf8mb4"),
                             QStringLiteral("--skip-column-names")};
    if (user.isEmpty())
        arguments << QStringLiteral("-uroot")
                  << QStringLiteral("--socket=%1/node%2/sock").arg(qEnvironmentVariable("TARNWELL_TEST_CLUSTER_DIR")).arg(node);
    else
        arguments << QStringLiteral("--host=%1").arg(nodes.value(node - 1).host)
                  << QStringLiteral("--port=%1").arg(nodes.value(node - 1).port) << QStringLiteral("--user=%1").arg(user)
                  << QStringLiteral("--password=%1").arg(password);
    arguments << more;
    if (!database.isEmpty())
        arguments << database;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStandardPaths::findExecutable(QStringLiteral("mariadb")), arguments);
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    ClientRun run;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.output = QString::fromUtf8(p.readAll());
    return run;
}

QString FileText(const char* path)
{
    QFile file(QStringLiteral(TARNWELL_SOURCE_DIR "/") + QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString Root(int node, const QString& sql)
{
    const ClientRun run = Client(node, QString(), QString(), kDatabase, sql);
    EXPECT_EQ(run.status, 0) << "node " << node << ": " << run.output.toStdString();
    return run.output.trimmed();
}

// Every account, view database and the database itself of this test, on the way out.
void DropAll()
{
    const ClientRun users = Client(1, QString(), QString(), QString(),
                             QStringLiteral("SELECT CONCAT(QUOTE(User),'@',QUOTE(Host)) FROM mysql.user "
                                            "WHERE User LIKE 'tarnwell\\_units\\_%'"));
    QString sql;
    for (const QString& account : users.output.split(u'\n', Qt::SkipEmptyParts))
        sql += QStringLiteral("DROP USER IF EXISTS %1;").arg(account);
    sql += QStringLiteral("DROP DATABASE IF EXISTS tarnwell_units_school; DROP DATABASE IF EXISTS tarnwell_units_town;"
                          "DROP DATABASE IF EXISTS tarnwell_units;");
    Client(1, QString(), QString(), QString(), sql);
}

}  // namespace

// The county creates a table on one node; a school uses it at once on another; a township adds
// a school on a third, which logs in anywhere; the dropped table and the removed school leave no
// view, grant or account on any node.
TEST(UnitClusterTest, AccountsAndViewsReachEveryNodeAtOnceAndLeaveNothingBehind)
{
    ASSERT_FALSE(qEnvironmentVariable("TARNWELL_TEST_CLUSTER_DIR").isEmpty()) << "run through scripts/test";
    DropAll();
    ASSERT_EQ(Client(1, QString(), QString(), QString(),
                     QStringLiteral("CREATE DATABASE tarnwell_units DEFAULT CHARACTER SET gbk"))
                  .status,
              0);
    Root(1, FileText("sql/schema.sql"));
    const QDir migrations(QStringLiteral(TARNWELL_SOURCE_DIR "/sql/migrations"));
    for (const QString& file : migrations.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        Root(1, FileText(("sql/migrations/" + file).toUtf8().constData()));
    Root(1, QStringLiteral("INSERT INTO tows_account VALUES ('甲镇','town-pw'),('乙镇','other-town-pw');"
                           "INSERT INTO school_account VALUES ('甲镇','一小','school-pw'),('乙镇','三小','other-pw')"));
    const ClientRun setup = Client(1, QString(), QString(), kDatabase, FileText("sql/setup/units.sql"),
                             {QStringLiteral("--init-command=SET @county_password='county-pw', "
                                             "@directory_password='directory-pw'")});
    ASSERT_EQ(setup.status, 0) << setup.output.toStdString();
    const QString school = Root(2, QStringLiteral("SELECT account FROM unit_names WHERE school='一小'"));
    const QString town = Root(3, QStringLiteral("SELECT account FROM unit_names WHERE kind='town' AND town='甲镇'"));
    const QString county = QStringLiteral("tarnwell_units_county");
    ASSERT_FALSE(school.isEmpty());

    // The county's desk creates the table as the program does, on node 1.
    ClientRun run = Client(1, county, QStringLiteral("county-pw"), kDatabase,
                     QStringLiteral("CREATE TABLE 表_新 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,"
                                    "PRIMARY KEY ( id ),KEY town_school (乡镇(50),学校(50)));"
                                    "CREATE TABLE 表_新info (姓名 text); INSERT INTO 表_新info(姓名) VALUE('非空');"
                                    "INSERT INTO tablename(Name) VALUE('表_新'); CALL tarnwell_table_views('表_新');"));
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    // The school uses it at once on node 3, for its own rows only.
    run = Client(3, school, QStringLiteral("school-pw"), QStringLiteral("tarnwell_units_school"),
                 QStringLiteral("INSERT INTO 表_新 (乡镇,学校,姓名) VALUES ('甲镇','一小','张三');"
                                "SELECT COUNT(*) FROM 表_新; SELECT COUNT(*) FROM 表_新info;"));
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_EQ(run.output.toStdString(), "1\n1\n");
    run = Client(2, school, QStringLiteral("school-pw"), QStringLiteral("tarnwell_units_school"),
                 QStringLiteral("INSERT INTO 表_新 (乡镇,学校,姓名) VALUES ('乙镇','三小','李四')"));
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.output.contains(QStringLiteral("CHECK OPTION failed"))) << run.output.toStdString();

    // The township adds a school on node 2; it logs in on node 1 and on node 3.
    run = Client(2, town, QStringLiteral("town-pw"), QStringLiteral("tarnwell_units_town"),
                 QStringLiteral("CALL tarnwell_units.tarnwell_add_unit('二小','new-school-pw')"));
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    const QString added = Root(1, QStringLiteral("SELECT account FROM unit_names WHERE school='二小'"));
    for (int node : {1, 3}) {
        run = Client(node, added, QStringLiteral("new-school-pw"), QStringLiteral("tarnwell_units_school"),
                     QStringLiteral("SELECT school FROM my_unit"));
        EXPECT_EQ(run.output.toStdString(), "二小\n") << "node " << node;
    }

    // Dropped on node 2: nothing of the table, and nothing of the removed school, on any node.
    run = Client(2, county, QStringLiteral("county-pw"), kDatabase,
                 QStringLiteral("DROP TABLE 表_新, 表_新info; DELETE FROM tablename WHERE Name='表_新';"
                                "CALL tarnwell_drop_table_views('表_新');"));
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    run = Client(3, town, QStringLiteral("town-pw"), QStringLiteral("tarnwell_units_town"),
                 QStringLiteral("CALL tarnwell_units.tarnwell_drop_unit('二小')"));
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    for (int node = 1; node <= 3; ++node) {
        EXPECT_EQ(Root(node, QStringLiteral(
                                 "SELECT CONCAT((SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME LIKE '表\\_新%'),"
                                 "'/',(SELECT COUNT(*) FROM mysql.tables_priv WHERE Table_name LIKE '表\\_新%'),"
                                 "'/',(SELECT COUNT(*) FROM mysql.user WHERE User='%1'),"
                                 "'/',(SELECT COUNT(*) FROM mysql.db WHERE User='%1'))")
                                 .arg(added))
                      .toStdString(),
                  "0/0/0/0")
            << "node " << node;
    }
    DropAll();
}
