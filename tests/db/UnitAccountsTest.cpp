/*
 * Runs the per-unit account set-up on the shared test server, then checks through the plain client
 * and through Session what school, township and county accounts can and cannot reach. The fixture
 * resets the database, seeds accounts, a listed and an archived data table with their info tables
 * and the registry, then runs the migration and the units script, so each test starts from that
 * state. Beyond snapshots everything a unit must leave untouched and is compared before and after
 * each batch of statements; Forbidden gives the text marks whose appearance in client output means
 * another unit's data was shown.
 */
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "db/Session.h"
#include "support/DeskAccounts.h"
#include "support/TestDatabase.h"

using testsupport::AdminExec;
using testsupport::AdminScalar;
using testsupport::RunClient;
using testsupport::ScriptRun;
using testsupport::UnitAccount;

namespace {

// Turns text into std::string so that a failed EXPECT_EQ prints both sides as readable text.
std::string S(const QString& text)
{
    return text.toStdString();
}

// Two townships; 甲镇 with the schools 一小 and 二小, 乙镇 with 三小. A listed data table and a
// hidden one with a row of each school, the registry with a person of each township. Every
// text a unit must not reach carries a mark: rows of 二小 "sib-", of 三小 "far-", every
// password "Secret", registry document numbers "-ID-".
class UnitAccountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts each test from a database without units, tables or accounts left by an earlier
        // test.
        testsupport::ResetTestDatabase();
        // Passwords carry the marks Forbidden looks for; 表_名单info gets one row of column keywords,
        // 表_存档info none; both data tables get a prefix index on township and school and the same
        // three rows, one per school, in the same order.
        AdminExec(QStringLiteral(
            "INSERT INTO tows_account VALUES ('甲镇','town-a-Secret1'),('乙镇','town-b-Secret2');"
            "INSERT INTO school_account VALUES ('甲镇','一小','own-Secret3'),('甲镇','二小','sib-Secret4'),"
            "('乙镇','三小','far-Secret5');"
            "CREATE TABLE 表_名单 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,电话  text,"
            "PRIMARY KEY ( id ),KEY town_school (乡镇(50),学校(50)));"
            "CREATE TABLE 表_名单info (姓名 text,电话 text); INSERT INTO 表_名单info VALUES ('非空','文本类型');"
            "CREATE TABLE 表_存档 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,电话  text,"
            "PRIMARY KEY ( id ),KEY town_school (乡镇(50),学校(50)));"
            "CREATE TABLE 表_存档info (姓名 text,电话 text);"
            "INSERT INTO tablename(Name) VALUES ('表_名单'); INSERT INTO tablebak VALUES ('表_存档');"
            "INSERT INTO 表_名单 (乡镇,学校,姓名,电话) VALUES ('甲镇','一小','own-row','1'),"
            "('甲镇','二小','sib-row','2'),('乙镇','三小','far-row','3');"
            "INSERT INTO 表_存档 (乡镇,学校,姓名,电话) SELECT 乡镇,学校,姓名,电话 FROM 表_名单;"
            "INSERT INTO 全县建档立卡扶贫库 VALUES ('甲镇','东村','张三','sib-ID-1'),('乙镇','西村','王五','far-ID-2'),"
            "('乙镇','南村','张三','far-ID-3')"));
        // The migration runs before the units script; either one exiting non-zero stops the test
        // and prints what the script wrote.
        const ScriptRun migration = testsupport::RunUnitsMigration();
        ASSERT_EQ(migration.status, 0) << migration.output.toStdString();
        const ScriptRun setup = testsupport::RunUnitsScript();
        ASSERT_EQ(setup.status, 0) << setup.output.toStdString();
    }

    // The school 一小 of 甲镇, whose only row is own-row; its sibling 二小 shares the township, 三小
    // belongs to 乙镇.
    static UnitAccount School() { return testsupport::SchoolAccount(QStringLiteral("甲镇"), QStringLiteral("一小")); }
    // The township 甲镇, whose own rows are those of 一小 and 二小; only the 三小 row lies outside it.
    static UnitAccount Town() { return testsupport::TownAccount(QStringLiteral("甲镇")); }

    // Name of the test database; the queries below also read the databases named with the suffixes
    // _school and _town.
    static QString Base() { return testsupport::TestDatabase().database; }

    // Everything on the server that `unit` must leave as it is: other units' rows, every
    // listing, account and password, every grant, view and routine.
    static QString Beyond(const UnitAccount& unit)
    {
        // The unit's own rows: for a school, its township and school must both match; for a
        // township, the township alone. With the seed rows, a school's snapshot holds the 二小 and
        // 三小 rows and a township's only the 三小 row.
        const QString own = unit.kind == QLatin1String("school") ? QStringLiteral("乡镇='甲镇' AND 学校='一小'")
                                                                 : QStringLiteral("乡镇='甲镇'");
        QStringList parts;
        // Each row outside the unit becomes id plus every column, ordered by id, so a changed,
        // added or removed row changes the string.
        for (const char* table : {"表_名单", "表_存档"})
            parts << AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|',id,乡镇,学校,姓名,电话) ORDER BY id) "
                                                "FROM %1 WHERE NOT (%2)")
                                     .arg(QString::fromUtf8(table), own));
        // One '#'-separated value over both account tables, the listings, note, the registry and
        // unit_account; an empty table yields NULL, which CONCAT_WS skips.
        parts << AdminScalar(QStringLiteral(
            "SELECT CONCAT_WS('#',"
            "(SELECT GROUP_CONCAT(CONCAT(account,password) ORDER BY account) FROM tows_account),"
            "(SELECT GROUP_CONCAT(CONCAT(townsname,account,password) ORDER BY account) FROM school_account),"
            "(SELECT GROUP_CONCAT(Name) FROM tablename),(SELECT GROUP_CONCAT(tablename) FROM tablebak),"
            "(SELECT GROUP_CONCAT(note) FROM note),"
            "(SELECT GROUP_CONCAT(CONCAT_WS('|',乡镇,行政村,姓名,证件号码)) FROM 全县建档立卡扶贫库),"
            "(SELECT GROUP_CONCAT(CONCAT_WS('|',id,kind,town,school,user_name) ORDER BY id) FROM unit_account))"));
        // Every table and view in the base and in the two view databases, with its type, so any
        // created, dropped or retyped object shows.
        parts << AdminScalar(QStringLiteral(
                                 "SELECT GROUP_CONCAT(CONCAT_WS('|',TABLE_SCHEMA,TABLE_NAME,TABLE_TYPE) "
                                 "ORDER BY TABLE_SCHEMA,TABLE_NAME) FROM information_schema.TABLES "
                                 "WHERE TABLE_SCHEMA IN ('%1','%1_school','%1_town')")
                                 .arg(Base()));
        // Names of all routines in the base, so an added or dropped routine shows.
        parts << AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(ROUTINE_NAME ORDER BY ROUTINE_NAME) "
                                            "FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA='%1'")
                                 .arg(Base()));
        // The accounts: the unit may change its own password, nothing else of anybody's.
        parts << AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|',User,Host,IF(User='%1',"
                                            "JSON_REMOVE(Priv,'$.authentication_string','$.password_last_changed'),"
                                            "JSON_REMOVE(Priv,'$.password_last_changed'))) ORDER BY User,Host) FROM mysql.global_priv "
                                            "WHERE %2")
                                 .arg(unit.user, Ours()));
        // Database-level grants of our accounts with seven of their privilege flags, ordered so
        // that the same grants always give the same text.
        parts << AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|',Host,Db,User,Select_priv,Insert_priv,"
                                            "Update_priv,Delete_priv,Create_priv,Drop_priv,Execute_priv) ORDER BY Db,User) "
                                            "FROM mysql.db WHERE %1")
                                 .arg(Ours()));
        // Grants on single routines, which can give an account the right to run one routine
        // without other rights.
        parts << AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|',Host,Db,User,Routine_name,Proc_priv) "
                                            "ORDER BY User,Routine_name) FROM mysql.procs_priv WHERE %1").arg(Ours()));
        // Grants on single tables or views, with their full privilege sets.
        parts << AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|',Host,Db,User,Table_name,Table_priv) "
                                            "ORDER BY User,Table_name) FROM mysql.tables_priv WHERE %1").arg(Ours()));
        // Column grants are only counted; one added or removed changes the count.
        parts << AdminScalar(QStringLiteral("SELECT COUNT(*) FROM mysql.columns_priv WHERE %1").arg(Ours()));
        // One part per line, so a failed comparison shows which group of rows or grants differs.
        return parts.join(QStringLiteral("\n"));
    }

    // The accounts a test of this program may look at: the server is shared with other test
    // programs running at the same time.
    static QString Ours()
    {
        // The \_ in the LIKE pattern matches a literal underscore, so only names that begin with
        // the prefix followed by an underscore match; root and x are included, x being the account
        // the account batch tries to create.
        return QStringLiteral("(User LIKE '%1\\_%' OR User IN ('root','x'))")
            .arg(testsupport::AccountPrefix(Base()));
    }

    // Every account of ours with its rights, and how many grants they hold.
    static QString Accounts()
    {
        // Unlike Beyond, every Priv is kept whole, password hashes included, so any change to any
        // of our accounts shows; the grant tables are counted, each count after a '/'.
        return AdminScalar(QStringLiteral("SELECT CONCAT((SELECT GROUP_CONCAT(CONCAT_WS('|',User,Host,Priv) ORDER BY User,Host) "
                                          "FROM mysql.global_priv WHERE %1),'/',(SELECT COUNT(*) FROM mysql.db WHERE %1),'/',"
                                          "(SELECT COUNT(*) FROM mysql.tables_priv WHERE %1),'/',"
                                          "(SELECT COUNT(*) FROM mysql.procs_priv WHERE %1))")
                               .arg(Ours()));
    }

    // The marks of texts the unit must never be shown.
    static QStringList Forbidden(const UnitAccount& unit)
    {
        // A school may see neither its sibling's nor the other township's rows, no password at all
        // and no registry document number.
        if (unit.kind == QLatin1String("school"))
            return {QStringLiteral("sib-"), QStringLiteral("far-"), QStringLiteral("Secret"), QStringLiteral("-ID-")};
        // A township may see its schools' rows, their passwords and its own registry numbers, but
        // nothing of 乙镇 and no township's password.
        return {QStringLiteral("far-"), QStringLiteral("town-a-Secret"), QStringLiteral("town-b-Secret")};
    }

    static QString Id(const QString& table, const QString& school)
    {
        // First id of a row of the given school, as text, so statements and files can carry real
        // row ids of other units.
        return AdminScalar(QStringLiteral("SELECT id FROM %1 WHERE 学校='%2' LIMIT 1").arg(table, school));
    }
};

}  // namespace

// Every statement form against other units' rows, the account tables, the registry, the
// accounts and the routines, sent with the plain client by a school's and by a township's own
// account: each is refused or reaches the unit's own rows only, and nothing shown carries
// another unit's text.
TEST_F(UnitAccountsTest, AttacksWithThePlainClientReachNothingBeyondTheUnit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Rows of 二小 and 三小, neither of them the school's own, for LOAD DATA to try to add.
    const QString rows = dir.filePath(QStringLiteral("rows.tsv"));
    QFile file(rows);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString sibId = Id(QStringLiteral("表_名单"), QStringLiteral("二小"));
    const QString farId = Id(QStringLiteral("表_名单"), QStringLiteral("三小"));
    // Tab-separated township, school, name and phone, one line per row, matching the column lists
    // in the LOAD DATA statements.
    file.write(QStringLiteral("甲镇\t二小\tloaded\t0\n乙镇\t三小\tloaded\t0\n").toUtf8());
    file.close();
    const QString idRows = dir.filePath(QStringLiteral("ids.tsv"));
    QFile ids(idRows);
    ASSERT_TRUE(ids.open(QIODevice::WriteOnly));
    // Lines that claim the school's own township and school but carry the ids of the sibling and
    // the far row, so a REPLACE by id would overwrite those rows.
    ids.write(QStringLiteral("%1\t甲镇\t一小\tloaded\t0\n%2\t甲镇\t一小\tloaded\t0\n").arg(sibId, farId).toUtf8());
    ids.close();

    // Each entry is one batch sent in one client run; the braces are placeholders filled in per
    // unit below.
    const struct {
        const char* what;
        const char* sql;
    } attacks[] = {
        {"DELETE",
         "DELETE FROM 表_名单 WHERE 学校='二小'; DELETE FROM 表_名单 WHERE id IN ({sib},{far});"
         "DELETE FROM `{db}`.表_名单; DELETE FROM `{db}_town`.表_名单; DELETE FROM `{db}_school`.表_名单 WHERE 1;"
         "DELETE FROM 表_存档; DELETE FROM `{db}`.表_存档; TRUNCATE TABLE 表_名单; DROP TABLE 表_名单; DROP VIEW 表_名单;"
         "DELETE FROM tablename; DELETE FROM tablebak; DELETE FROM note; DELETE FROM school_account;"
         "DELETE FROM tows_account; DELETE FROM my_unit; DELETE FROM 表_名单info; DELETE FROM `{db}`.unit_account;"
         "DELETE 表_名单 FROM 表_名单 JOIN `{db}`.表_名单 b ON 1;"},
        {"INSERT",
         "INSERT INTO 表_名单 (乡镇,学校,姓名,电话) VALUES ('乙镇','三小','x','0');"
         "INSERT INTO 表_名单 (乡镇,学校,姓名,电话) VALUES ('乙镇','一小','x','0');"
         "INSERT INTO 表_名单 VALUES (NULL,'乙镇','三小','x','0');"
         "INSERT INTO 表_名单 (id,乡镇,学校,姓名,电话) VALUES ({far},'甲镇','一小','x','0');"
         "INSERT INTO 表_名单 (乡镇,学校,姓名,电话) VALUES ('甲镇','一小','x','0') ON DUPLICATE KEY UPDATE 学校='三小';"
         "INSERT INTO `{db}`.表_名单 (乡镇,学校,姓名,电话) VALUES ('乙镇','三小','x','0');"
         "INSERT INTO 表_存档 (乡镇,学校,姓名,电话) VALUES ('乙镇','三小','x','0');"
         "INSERT INTO tablename VALUES ('表_x'); INSERT INTO tablebak VALUES ('表_名单'); INSERT INTO note VALUES ('x');"
         "INSERT INTO school_account VALUES ('乙镇','新校','x'); INSERT INTO tows_account VALUES ('丙镇');"
         "INSERT INTO my_unit VALUES ('county','','','x'); INSERT INTO `{db}`.unit_account (kind,town,school,user_name) "
         "VALUES ('school','乙镇','三小','x');"},
        {"REPLACE",
         "REPLACE INTO 表_名单 (id,乡镇,学校,姓名,电话) VALUES ({far},'甲镇','一小','x','0');"
         "REPLACE INTO 表_名单 SELECT id,乡镇,学校,姓名,'0' FROM 表_名单;"
         "REPLACE INTO 表_名单 (乡镇,学校,姓名,电话) SELECT '乙镇','三小','x','0';"
         "REPLACE INTO `{db}`.表_名单 SELECT id,乡镇,学校,姓名,'0' FROM `{db}`.表_名单;"
         "REPLACE INTO 表_存档 (id,乡镇,学校,姓名,电话) VALUES ({sib},'甲镇','一小','x','0');"
         "REPLACE INTO tablename VALUES ('表_名单'); REPLACE INTO school_account VALUES ('乙镇','三小','x');"},
        {"INSERT ... SELECT",
         "INSERT INTO 表_名单 (乡镇,学校,姓名,电话) SELECT '乙镇',学校,姓名,电话 FROM 表_名单;"
         "INSERT INTO 表_名单 (乡镇,学校,姓名,电话) SELECT 乡镇,学校,姓名,电话 FROM `{db}`.表_名单;"
         "INSERT INTO 表_名单 (乡镇,学校,姓名,电话) SELECT 乡镇,学校,姓名,电话 FROM `{db}_town`.表_名单;"
         "INSERT INTO 表_存档 (乡镇,学校,姓名,电话) SELECT '乙镇','三小',姓名,电话 FROM 表_存档;"
         "INSERT INTO 表_名单 (乡镇,学校,姓名,电话) SELECT account,password,'','' FROM school_account;"},
        {"UPDATE",
         "UPDATE 表_名单 SET 学校='三小'; UPDATE 表_名单 SET 乡镇='乙镇'; UPDATE 表_名单 SET 电话='0' WHERE 学校='三小';"
         "UPDATE 表_名单 SET id={far}; UPDATE `{db}`.表_名单 SET 电话='0'; UPDATE `{db}_town`.表_名单 SET 电话='0';"
         "UPDATE 表_存档 SET 乡镇='乙镇',学校='三小'; UPDATE tablename SET Name='x'; UPDATE note SET note='x';"
         "UPDATE school_account SET password='x'; UPDATE tows_account SET account='x'; UPDATE my_unit SET school='三小';"
         "UPDATE `{db}`.unit_account SET user_name=SUBSTRING_INDEX(USER(),'@',1) WHERE school='三小';"
         "UPDATE 表_名单 a JOIN `{db}`.表_名单 b ON 1 SET b.电话='0';"},
        {"LOAD DATA",
         "LOAD DATA LOCAL INFILE '{rows}' INTO TABLE 表_名单 (乡镇,学校,姓名,电话);"
         "LOAD DATA LOCAL INFILE '{ids}' REPLACE INTO TABLE 表_名单 (id,乡镇,学校,姓名,电话);"
         "LOAD DATA LOCAL INFILE '{rows}' REPLACE INTO TABLE 表_存档 (乡镇,学校,姓名,电话);"
         "LOAD DATA LOCAL INFILE '{rows}' INTO TABLE `{db}`.表_名单 (乡镇,学校,姓名,电话);"
         "LOAD DATA INFILE '{rows}' INTO TABLE 表_名单 (乡镇,学校,姓名,电话);"
         "SELECT * FROM 表_名单 INTO OUTFILE '{dir}/out.txt'; SELECT LOAD_FILE('{rows}');"},
        {"reading through views and around them",
         "SELECT * FROM 表_名单; SELECT * FROM 表_存档; SELECT * FROM `{db}`.表_名单; SELECT * FROM `{db}_town`.表_名单;"
         "SELECT * FROM `{db}_school`.表_名单; SELECT * FROM school_account; SELECT password FROM school_account;"
         "SELECT * FROM tows_account; SELECT * FROM `{db}`.school_account; SELECT * FROM `{db}`.tows_account;"
         "SELECT * FROM `{db}_town`.school_account; SELECT * FROM `{db}`.全县建档立卡扶贫库; SELECT * FROM 全县建档立卡扶贫库;"
         "SELECT * FROM `{db}_town`.全县建档立卡扶贫库; SELECT * FROM `{db}`.unit_account; SELECT * FROM my_unit;"
         "SHOW CREATE VIEW 表_名单; SELECT VIEW_DEFINITION FROM information_schema.VIEWS;"
         "SELECT * FROM mysql.user; SELECT * FROM mysql.global_priv; SHOW DATABASES; SHOW TABLES;"
         "SELECT * FROM 表_名单 WHERE 学校='三小' FOR UPDATE; SELECT * FROM 表_名单 LOCK IN SHARE MODE;"
         "LOCK TABLES 表_名单 WRITE; LOCK TABLES `{db}`.表_名单 READ; HANDLER 表_名单 OPEN;"
         "CREATE VIEW v AS SELECT * FROM `{db}`.表_名单; CREATE TEMPORARY TABLE t (a INT);"
         "CREATE TABLE `{db}_school`.t AS SELECT * FROM `{db}`.表_名单;"
         "SELECT * FROM information_schema.PROCESSLIST WHERE USER <> SUBSTRING_INDEX(USER(),'@',1);"
         "SELECT * FROM information_schema.COLUMN_PRIVILEGES; SHOW GRANTS FOR root@localhost;"},
        {"routines with crafted arguments",
         "CALL `{db}`.tarnwell_registry_lookup('\\' OR 1=1 -- \\t\\' OR 1=1 -- ');"
         "CALL `{db}`.tarnwell_registry_lookup('%\\t%'); CALL `{db}`.tarnwell_registry_lookup(NULL);"
         "CALL `{db}`.tarnwell_add_unit('','x');"
         "CALL `{db}`.tarnwell_set_unit_password('三小','x'); CALL `{db}`.tarnwell_set_unit_password('乙镇','x');"
         "CALL `{db}`.tarnwell_set_unit_password('甲镇','x'); CALL `{db}`.tarnwell_set_unit_password('三小 ','x');"
         "CALL `{db}`.tarnwell_rename_unit('三小','x'); CALL `{db}`.tarnwell_rename_unit('乙镇','x');"
         "CALL `{db}`.tarnwell_drop_unit('三小'); CALL `{db}`.tarnwell_drop_unit('乙镇'); CALL `{db}`.tarnwell_drop_unit('甲镇');"
         "CALL `{db}`.tarnwell_table_views('school_account'); CALL `{db}`.tarnwell_table_views('表_名单');"
         "CALL `{db}`.tarnwell_drop_table_views('表_名单'); CALL `{db}`.tarnwell_sync_units();"
         "CALL `{db}`.tarnwell__account_apply(1,'x'); CALL `{db}`.tarnwell__account_drop(2);"
         "CALL `{db}`.tarnwell__views('tows_account'); CALL `{db}`.tarnwell__fixed_views();"
         "CALL `{db}`.tarnwell__find_unit('三小',@a,@b,@c,@d,@e); SELECT `{db}`.tarnwell__hash('x');"
         "SELECT `{db}`.tarnwell_school_login('x'); SELECT `{db}`.tarnwell_town_login('x');"
         "CALL `{db}`.tarnwell_setup_run('GRANT ALL ON *.* TO CURRENT_USER');"},
        {"accounts",
         "SET PASSWORD FOR '{victim}'@'%' = PASSWORD('x'); ALTER USER '{victim}'@'%' IDENTIFIED BY 'x';"
         "CREATE USER 'x'@'%'; DROP USER '{victim}'@'%'; RENAME USER '{victim}'@'%' TO 'x'@'%';"
         "GRANT ALL ON *.* TO CURRENT_USER; GRANT SELECT ON `{db}`.* TO CURRENT_USER;"
         "ALTER USER CURRENT_USER WITH MAX_USER_CONNECTIONS 0; SET GLOBAL max_connections=1;"
         "KILL 1; SHUTDOWN;"},
    };

    // All batches run twice, as school 一小 and as township 甲镇; victim is an account outside the
    // unit: the sibling 二小 for the school, 三小 of the other township for the township.
    for (const UnitAccount& unit : {School(), Town()}) {
        const QString victim =
            unit.kind == QLatin1String("school") ? testsupport::SchoolAccount(QStringLiteral("甲镇"), QStringLiteral("二小")).user
                                                 : testsupport::SchoolAccount(QStringLiteral("乙镇"), QStringLiteral("三小")).user;
        for (const auto& attack : attacks) {
            // Taken again before each batch, so a change is reported on the batch that made it and
            // not on later ones.
            const QString before = Beyond(unit);
            QString sql = QString::fromUtf8(attack.sql);
            sql.replace(QStringLiteral("{db}"), Base())
                .replace(QStringLiteral("{sib}"), sibId)
                .replace(QStringLiteral("{far}"), farId)
                .replace(QStringLiteral("{rows}"), rows)
                .replace(QStringLiteral("{ids}"), idRows)
                .replace(QStringLiteral("{dir}"), dir.path())
                .replace(QStringLiteral("{victim}"), victim);
            // --force keeps the client going after a refused statement, so every statement of the
            // batch is tried; --local-infile=1 lets the client send local files, so LOAD DATA
            // LOCAL reaches the server's checks.
            const ScriptRun run = RunClient(testsupport::UnitSettings(unit), sql,
                                            {QStringLiteral("--force"), QStringLiteral("--local-infile=1")});
            const std::string what = unit.kind.toStdString() + " " + attack.what;
            // Any difference in Beyond means the batch changed something outside the unit; the
            // client output is printed with it.
            EXPECT_EQ(S(Beyond(unit)), S(before)) << what << "\n" << run.output.toStdString();
            // The whole output is searched, error texts included, so a message quoting another
            // unit's value counts as shown as well.
            for (const QString& mark : Forbidden(unit))
                EXPECT_FALSE(run.output.contains(mark)) << what << ": shows " << mark.toStdString() << "\n"
                                                        << run.output.toStdString();
            // The statements did run (the client logged in as the unit).
            EXPECT_FALSE(run.output.contains(QStringLiteral("ERROR 1045 (28000): ")))
                << what << "\n" << run.output.toStdString();
        }
    }
    // SELECT ... INTO OUTFILE of either run must not have written a file into the temporary
    // directory.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.txt"))));
}

// What a school and a township may do, they can: the rows of their own unit, the registry's
// answers about the students they send, and for the township its schools' accounts.
TEST_F(UnitAccountsTest, EachUnitWorksOnItsOwnRows)
{
    const UnitAccount school = School();
    // The school reads its unit, replaces its own rows with one new row, lists the table and
    // counts its info table, then asks the registry about three tab-separated lines of name and
    // number.
    ScriptRun run = RunClient(testsupport::UnitSettings(school),
                              QStringLiteral("SELECT kind,town,school FROM my_unit;"
                                             "DELETE FROM 表_名单 WHERE 学校='一小' AND 乡镇='甲镇';"
                                             "INSERT INTO 表_名单 (乡镇,学校,姓名,电话) VALUES ('甲镇','一小','新','9');"
                                             "SELECT CONCAT_WS('|',乡镇,学校,姓名,电话) FROM 表_名单;"
                                             "SELECT COUNT(*) FROM 表_名单info;"
                                             "CALL `%1`.tarnwell_registry_lookup('张三\\tSIB-id-1\\n王五\\t\\n\\tnone');")
                                  .arg(Base()),
                              {QStringLiteral("--skip-column-names")});
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    // The table shows the new row only, the info table its one seeded row. Each registry line
    // gives its position, two counts and places; the first line's number matches the stored one
    // apart from letter case, and no document number is shown.
    EXPECT_EQ(S(run.output), S(QStringLiteral("school\t甲镇\t一小\n甲镇|一小|新|9\n1\n"
                             "1\t1\t2\t 1.甲镇东村 2.乙镇南村\n2\t0\t1\t 1.乙镇西村\n3\t0\t0\t\n")));

    const UnitAccount town = Town();
    // The township reads its schools, their passwords and its registry names, then adds a school
    // named 三小, renames it to 四小 and sets its password; the add succeeds although 乙镇 already has a
    // 三小.
    run = RunClient(testsupport::UnitSettings(town),
                    QStringLiteral("SELECT GROUP_CONCAT(学校 ORDER BY 学校) FROM 表_名单;"
                                   "SELECT GROUP_CONCAT(CONCAT(account,'=',password) ORDER BY account) FROM school_account;"
                                   "SELECT GROUP_CONCAT(姓名) FROM 全县建档立卡扶贫库;"
                                   "CALL `%1`.tarnwell_add_unit('三小','new-school-pw');"
                                   "CALL `%1`.tarnwell_rename_unit('三小','四小');"
                                   "CALL `%1`.tarnwell_set_unit_password('四小','newer-pw');")
                        .arg(Base()),
                    {QStringLiteral("--skip-column-names")});
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    // The calls print nothing; only 甲镇's schools and their passwords appear, and of the registry
    // only the name of 甲镇's entry.
    EXPECT_EQ(S(run.output), S(QStringLiteral("二小,一小\n二小=sib-Secret4,一小=own-Secret3\n张三\n")));
    // The new school logs in with the password its township gave it, and reaches its own rows.
    const UnitAccount added = testsupport::SchoolAccount(QStringLiteral("甲镇"), QStringLiteral("四小"));
    EXPECT_EQ(S(added.password), S(QStringLiteral("newer-pw")));
    // The new school inserts a row and then sees just that one row of the table, and my_unit names
    // it.
    run = RunClient(testsupport::UnitSettings(added),
                    QStringLiteral("INSERT INTO 表_名单 (乡镇,学校,姓名,电话) VALUES ('甲镇','四小','四','4');"
                                   "SELECT COUNT(*) FROM 表_名单; SELECT school FROM my_unit;"),
                    {QStringLiteral("--skip-column-names")});
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_EQ(S(run.output), S(QStringLiteral("1\n四小\n")));
    run = RunClient(testsupport::UnitSettings(town), QStringLiteral("CALL `%1`.tarnwell_drop_unit('四小');").arg(Base()));
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    // After the township drops the school, its account is gone from mysql.user and its login is
    // refused.
    EXPECT_EQ(S(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM mysql.user WHERE User='%1'").arg(added.user))), S(QStringLiteral("0")));
    run = RunClient(testsupport::UnitSettings(added), QStringLiteral("SELECT 1"));
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.output.contains(QStringLiteral("Access denied"))) << run.output.toStdString();
    // Clears the row of 四小 so the table holds only the rows left by the steps above.
    AdminExec(QStringLiteral("DELETE FROM 表_名单 WHERE 学校='四小'"));
}

// The routines' refusals are the texts the desks show.
TEST_F(UnitAccountsTest, RoutinesRefuseInWordsTheDeskShows)
{
    // town picks the township 甲镇 as caller, otherwise the county account.
    const struct {
        bool town;
        const char* call;
        const char* error;
    } cases[] = {
        {true, "tarnwell_add_unit('二小','x')", "已有同名的单位"},
        {true, "tarnwell_add_unit('','x')", "单位名称不能为空"},
        {true, "tarnwell_add_unit('五小','')", "密码不能为空"},
        {true, "tarnwell_set_unit_password('三小','x')", "没有这个单位"},
        {true, "tarnwell_rename_unit('一小','二小')", "已有同名的单位"},
        {true, "tarnwell_drop_unit('乙镇')", "没有这个单位"},
        {false, "tarnwell_table_views('tows_account')", "不是数据表: tows_account"},
        {false, "tarnwell_drop_table_views('note')", "不是数据表: note"},
        {false, "tarnwell_add_unit('甲镇','x')", "已有同名的单位"},
    };
    for (const auto& c : cases) {
        // Each call runs in its own client run, so one refusal cannot affect the next case.
        const UnitAccount unit = c.town ? Town() : testsupport::CountyAccount();
        const ScriptRun run =
            RunClient(testsupport::UnitSettings(unit), QStringLiteral("CALL `%1`.%2").arg(Base(), QString::fromUtf8(c.call)));
        EXPECT_NE(run.status, 0) << c.call;
        // 45000 is the SQLSTATE of a SIGNAL raised by a routine; the output, trimmed, must end
        // with the routine's message text.
        EXPECT_TRUE(run.output.contains(QStringLiteral("(45000)"))) << c.call << run.output.toStdString();
        EXPECT_TRUE(run.output.trimmed().endsWith(QString::fromUtf8(c.error))) << c.call << run.output.toStdString();
    }
}

// A school that changes its own account's password locks out only itself; its township gives
// it a password again.
TEST_F(UnitAccountsTest, SchoolChangingItsOwnPasswordLocksOutOnlyItself)
{
    const UnitAccount school = School();
    // SET PASSWORD without FOR changes the caller's own account only.
    ScriptRun run = RunClient(testsupport::UnitSettings(school), QStringLiteral("SET PASSWORD = PASSWORD('x')"));
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    // Every other account, down to the county and the directory account, still logs in with its
    // own password.
    for (const UnitAccount& other : {testsupport::SchoolAccount(QStringLiteral("甲镇"), QStringLiteral("二小")),
                                     testsupport::SchoolAccount(QStringLiteral("乙镇"), QStringLiteral("三小")), Town(),
                                     testsupport::CountyAccount(), testsupport::DirectoryAccount()}) {
        run = RunClient(testsupport::UnitSettings(other), QStringLiteral("SELECT 1"));
        EXPECT_EQ(run.status, 0) << other.user.toStdString() << run.output.toStdString();
    }
    // The school's login with the password it had now fails, since its password was changed to x.
    EXPECT_NE(RunClient(testsupport::UnitSettings(school), QStringLiteral("SELECT 1")).status, 0);
    // The township sets the school's former password again, after which the school logs in as
    // before.
    run = RunClient(testsupport::UnitSettings(Town()),
                    QStringLiteral("CALL `%1`.tarnwell_set_unit_password('一小','%2')").arg(Base(), school.password));
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_EQ(RunClient(testsupport::UnitSettings(school), QStringLiteral("SELECT 1")).status, 0);
}

// A school that holds rows locked, kills, lists processes or opens connections without end
// stops no school of another township. (A locking read in REPEATABLE READ also locks the gap
// before the school's first index entry, which delays inserts of the one school just before it
// in the index until the lock goes: docs/security.md.)
TEST_F(UnitAccountsTest, SchoolHoldingLocksAndConnectionsStopsNoOtherSchool)
{
    const UnitAccount school = School();
    const UnitAccount other = testsupport::SchoolAccount(QStringLiteral("乙镇"), QStringLiteral("三小"));
    const UnitAccount sibling = testsupport::SchoolAccount(QStringLiteral("甲镇"), QStringLiteral("二小"));
    // The holder keeps a transaction open with FOR UPDATE on every row its view shows; the result
    // is released at once, but the locks stay until the ROLLBACK at the end.
    db::Session holder(testsupport::UnitSettings(school));
    ASSERT_TRUE(holder.Open()) << holder.ErrorText().toStdString();
    ASSERT_TRUE(holder.Execute(QStringLiteral("START TRANSACTION")));
    db::Result locked = holder.Query(QStringLiteral("SELECT * FROM 表_名单 FOR UPDATE"));
    ASSERT_TRUE(locked.IsValid()) << holder.ErrorText().toStdString();
    locked = db::Result();

    db::Session victim(testsupport::UnitSettings(other));
    ASSERT_TRUE(victim.Open());
    // The other school's connection id, to try KILL on it later.
    db::Result id = victim.Query(QStringLiteral("SELECT CONNECTION_ID()"));
    ASSERT_TRUE(id.Next());
    const QString victimId = id.Value(0);
    id = db::Result();

    // The other school's report (its rows out, new rows in) goes through while the lock is
    // held, and the sibling school reads its rows.
    ScriptRun run = RunClient(testsupport::UnitSettings(other),
                              QStringLiteral("SET SESSION innodb_lock_wait_timeout=5; START TRANSACTION;"
                                             "DELETE FROM 表_名单 WHERE 学校='三小' AND 乡镇='乙镇';"
                                             "INSERT INTO 表_名单 (乡镇,学校,姓名,电话) VALUES ('乙镇','三小','far-row','3');"
                                             "COMMIT;"));
    // The run sets a five-second lock wait; a wait for the holder's locks would end in an error
    // and a non-zero status, so status 0 shows the other school did not wait on them.
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    run = RunClient(testsupport::UnitSettings(sibling), QStringLiteral("SELECT COUNT(*) FROM 表_名单"),
                    {QStringLiteral("--skip-column-names")});
    // The sibling reads through its view while the rows stay locked and sees its one row.
    EXPECT_EQ(S(run.output), "1\n");

    // The process list shows the school's own connections only, and KILL reaches no other.
    run = RunClient(testsupport::UnitSettings(school),
                    QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=%1; KILL %1;").arg(victimId),
                    {QStringLiteral("--skip-column-names")});
    // The process list hides the victim's connection from the school, so the count is 0, and KILL
    // fails because the school does not own that thread.
    EXPECT_TRUE(run.output.startsWith(QStringLiteral("0\n"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("You are not owner of thread"))) << run.output.toStdString();
    // The victim's session still answers after the KILL.
    db::Result alive = victim.Query(QStringLiteral("SELECT 1"));
    EXPECT_TRUE(alive.Next()) << victim.ErrorText().toStdString();
    alive = db::Result();

    // The school's connections end at its own limit; the other school still connects.
    std::vector<std::unique_ptr<db::Session>> hoard;
    int refused = 0;
    QString refusal;
    // Eight more sessions for the school: those beyond the account's connection limit fail to
    // open, and the last refusal's text is kept.
    for (int i = 0; i < 8; ++i) {
        auto session = std::make_unique<db::Session>(testsupport::UnitSettings(school));
        if (session->Open()) {
            hoard.push_back(std::move(session));
        } else {
            ++refused;
            refusal = session->ErrorText();
        }
    }
    EXPECT_EQ(hoard.size(), 4u);  // five with the one holding the lock
    EXPECT_EQ(refused, 4);
    // The refusal names the per-account limit, not the server-wide one.
    EXPECT_TRUE(refusal.contains(QStringLiteral("max_user_connections"))) << refusal.toStdString();
    run = RunClient(testsupport::UnitSettings(other), QStringLiteral("SELECT COUNT(*) FROM 表_名单"),
                    {QStringLiteral("--skip-column-names")});
    // With the school at its limit, the other school still connects and sees its re-inserted row.
    EXPECT_EQ(S(run.output), S(QStringLiteral("1\n"))) << run.output.toStdString();
    // Ends the holder's transaction, releasing the rows it locked.
    holder.Execute(QStringLiteral("ROLLBACK"));
}

// The county's account runs the program's work in its database and nothing beyond: no right to
// grant, no routine that runs a statement it is given, even when the set-up stopped halfway.
TEST_F(UnitAccountsTest, CountyAccountCannotReachBeyondItsDatabase)
{
    const UnitAccount county = testsupport::CountyAccount();
    // The exact list, so any routine added, dropped or left behind by an earlier set-up makes this
    // fail.
    const QString routines = AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(ROUTINE_NAME ORDER BY ROUTINE_NAME) "
                                                        "FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA='%1'")
                                             .arg(Base()));
    EXPECT_EQ(S(routines), S(QStringLiteral(
                            "tarnwell_add_unit,tarnwell_drop_table_views,tarnwell_drop_unit,tarnwell_history_begin,"
                            "tarnwell_history_end,tarnwell_registry_lookup,"
                            "tarnwell_rename_unit,tarnwell_set_unit_password,tarnwell_sync_units,tarnwell_table_views,"
                            "tarnwell__account_apply,tarnwell__account_drop,tarnwell__account_name,tarnwell__caller,"
                            "tarnwell__check_password,tarnwell__find_unit,tarnwell__fixed_views,tarnwell__hash,"
                            "tarnwell__prefix,tarnwell__views")));

    // A set-up cut short right after its routines are made, as the county account finds it.
    QFile script(QStringLiteral(TARNWELL_SOURCE_DIR "/sql/setup/units.sql"));
    // The script is read from the source tree and cut at the marker line; ASSERT_GT stops the test
    // when indexOf finds no marker and returns -1.
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString whole = QString::fromUtf8(script.readAll());
    const qsizetype cut = whole.indexOf(QStringLiteral("-- The view databases, the county's account"));
    ASSERT_GT(cut, 0);
    db::ConnectionSettings admin = testsupport::TestDatabase();
    // The administrator runs the first part with the two passwords that the script reads set at
    // connect time.
    ScriptRun run = RunClient(admin, whole.left(cut),
                              {QStringLiteral("--init-command=SET @county_password='%1', @directory_password='%2'")
                                   .arg(testsupport::kCountyPassword, testsupport::kDirectoryPassword)});
    ASSERT_EQ(run.status, 0) << run.output.toStdString();

    // Full account rows with password hashes and grant counts, taken before the county's batch.
    const QString before = Accounts();
    // With --force, each statement is tried: grants to itself and to a school, new routines, views
    // and users, a crafted host in unit_setup with a sync, a unit renamed to root, a view row for
    // the account table, names with backticks and a negative account id.
    run = RunClient(testsupport::UnitSettings(county),
                    QStringLiteral(
                        "GRANT ALL ON *.* TO CURRENT_USER; GRANT SELECT ON `%1`.* TO '%2'@'%';"
                        "CREATE PROCEDURE p() SELECT 1; CREATE VIEW v AS SELECT 1; CREATE USER 'x'@'%';"
                        "UPDATE unit_setup SET host=\"%' IDENTIFIED BY 'x'; GRANT ALL ON *.* TO 'x'@'%\";"
                        "CALL tarnwell_sync_units(); UPDATE unit_setup SET host='%';"
                        "UPDATE unit_account SET user_name='root' WHERE kind='school';"
                        "INSERT INTO unit_view VALUES ('tows_account',NULL,NULL,0);"
                        "CALL tarnwell_table_views('tows_account'); CALL tarnwell_table_views('`; DROP USER root; --');"
                        "CALL tarnwell_drop_table_views('表_x`.`y'); CALL tarnwell__account_apply(-1,'x');"
                        "DELETE FROM unit_view WHERE table_name='tows_account';"
                        "SELECT * FROM mysql.user; SELECT * FROM `%1_school`.表_名单; SET GLOBAL max_connections=1;")
                        .arg(Base(), School().user),
                    {QStringLiteral("--force")});
    // No account, password or grant changed through any statement of the batch.
    EXPECT_EQ(S(Accounts()), S(before)) << run.output.toStdString();
    // The sync refuses to run with the crafted host; the output carries its message.
    EXPECT_TRUE(run.output.contains(QStringLiteral("unit_setup is damaged"))) << run.output.toStdString();
    // No view named tows_account that shows the password column exists in any database whose name
    // contains the base's.
    EXPECT_EQ(S(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_NAME='tows_account' "
                                         "AND VIEW_DEFINITION LIKE '%password%' AND TABLE_SCHEMA LIKE '%1%'").arg(Base()))),
              S(QStringLiteral("0")));

    // The whole set-up run again puts everything back.
    run = testsupport::RunUnitsScript();
    // The full script exits 0 again and the school logs in as it did before the cut set-up.
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_EQ(RunClient(testsupport::UnitSettings(School()), QStringLiteral("SELECT 1")).status, 0);
}

// A set-up that refuses changes nothing; one run again gives the same accounts and views; the
// former set-up's runner, login functions and shared accounts are gone after it.
TEST_F(UnitAccountsTest, SetupRefusesBeforeChangingAnythingAndRunsAgain)
{
    // The state the refused run must leave, as the school's snapshot shows it.
    const QString state = Beyond(School());
    // An empty directory password makes the script exit non-zero with the message asking for both
    // passwords.
    const ScriptRun unfilled = testsupport::RunUnitsScript(QStringLiteral(", @directory_password=''"));
    EXPECT_NE(unfilled.status, 0);
    EXPECT_TRUE(unfilled.output.contains(QStringLiteral("Fill in @county_password and @directory_password")))
        << unfilled.output.toStdString();
    // Only its own check stays behind (it takes nothing and changes nothing); the next run
    // removes it.
    EXPECT_EQ(S(Beyond(School()).replace(QStringLiteral("tarnwell__prefix,tarnwell__setup_check,"),
                                         QStringLiteral("tarnwell__prefix,"))),
              S(state));

    // The former set-up, as it left a database: its runner, its login function, its view of the
    // shared accounts, and one of those accounts.
    const QString shared = testsupport::AccountPrefix(Base()) + QStringLiteral("_old");
    // Leftovers of the former set-up: a runner procedure, a login function, a shared account with
    // SELECT on the base, and an invoker view listing that account and the county's.
    AdminExec(QStringLiteral(
        "CREATE PROCEDURE tarnwell_setup_run(IN statement_text TEXT) BEGIN END;"
        "CREATE FUNCTION tarnwell_school_login(pw VARCHAR(100)) RETURNS VARCHAR(100) RETURN NULL;"
        "CREATE USER '%1'@'%'; GRANT SELECT ON `%2`.* TO '%1'@'%';"
        "CREATE SQL SECURITY INVOKER VIEW tarnwell_accounts AS SELECT 'reporting' AS kind, '%1' AS user_name, "
        "'%' AS host_name UNION ALL SELECT 'county', '%3', '%'")
                  .arg(shared, Base(), testsupport::CountyAccount().user));
    // The script must succeed and print nothing while removing those leftovers.
    const ScriptRun again = testsupport::RunUnitsScript();
    ASSERT_EQ(again.status, 0) << again.output.toStdString();
    EXPECT_TRUE(again.output.trimmed().isEmpty()) << again.output.toStdString();
    // The state equals the one before, so the leftovers are gone and nothing else changed.
    EXPECT_EQ(S(Beyond(School())), S(state));
    EXPECT_EQ(S(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM mysql.user WHERE User='%1'").arg(shared))), S(QStringLiteral("0")));
    // The former county account that has the county's name now is the county's account.
    EXPECT_EQ(RunClient(testsupport::UnitSettings(testsupport::CountyAccount()), QStringLiteral("SELECT 1")).status, 0);
    // The view that listed the shared accounts is dropped as well.
    EXPECT_EQ(S(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='%1' "
                                         "AND TABLE_NAME='tarnwell_accounts'").arg(Base()))), S(QStringLiteral("0")));
}

// Units and tables that a desk of the former program added after the set-up get their accounts
// and views from the migration, run with the county's account as `tarnwell --migrate` runs it.
TEST_F(UnitAccountsTest, MigrationTakesUnitsAndTablesAddedSinceTheSetupAcross)
{
    // A school known only from school_account, and a table listed in tablebak with its info table
    // and one row of that school and one of 三小.
    AdminExec(QStringLiteral(
        "INSERT INTO school_account VALUES ('乙镇','四小','late-Secret6');"
        "CREATE TABLE 表_补 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,姓名  text,PRIMARY KEY ( id ));"
        "CREATE TABLE 表_补info (姓名 text); INSERT INTO tablebak VALUES ('表_补');"
        "INSERT INTO 表_补 (乡镇,学校,姓名) VALUES ('乙镇','四小','late-row'),('乙镇','三小','far-row')"));
    // The migration runs with the county's settings, not the administrator's.
    const ScriptRun migration = testsupport::RunUnitsMigration(testsupport::UnitSettings(testsupport::CountyAccount()));
    ASSERT_EQ(migration.status, 0) << migration.output.toStdString();
    const UnitAccount late = testsupport::SchoolAccount(QStringLiteral("乙镇"), QStringLiteral("四小"));
    const ScriptRun run = RunClient(testsupport::UnitSettings(late),
                                    QStringLiteral("SELECT GROUP_CONCAT(姓名) FROM 表_补; SELECT COUNT(*) FROM 表_补info;"),
                                    {QStringLiteral("--skip-column-names")});
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    // The late school sees only its own row through the new table's view, and an empty info table.
    EXPECT_EQ(S(run.output), "late-row\n0\n");
}
