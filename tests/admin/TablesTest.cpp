/*
 * Tests for the table-administration dialog CCreateTble and the admin functions it uses, run
 * against the test database. Each test starts from cleared tables. Most tests drive the dialog
 * through the Dialog helper: they pick a table, type or choose cell texts, end the edit and press
 * a button. They then read the database back through ExistingTables, Listed, StoredTypes and
 * AdminScalar. The fixture's ScriptedPrompter records every message the dialog shows and supplies
 * the Yes or No answers, so tests call Clear before a step to see only that step's messages. The
 * last test runs a migration script through the mariadb command-line client.
 */
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "TablesTestSupport.h"
#include "admin/core/TableAdmin.h"
#include "admin/core/TableDefinition.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "grid/CGridCellCombo.h"
#include "grid/CGridCtrl.h"
#include "platform/GbkText.h"
#include "platform/TaskRunner.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using admin::CCreateTble;
using testsupport::AdminExec;
using testsupport::AdminScalar;
using namespace tablestest;

namespace {

// Fixture shared by every test: the prompter replaces the dialog's message boxes for the whole
// test, and SetUp empties the database's tables first.
class Tables : public ::testing::Test {
protected:
    void SetUp() override { ClearTables(); }

    // The definition grid's texts, the type cells' kind and the numbers' colour, checked together.
    static void ExpectNumberedWithComboTypes(const CGridCtrl& grid)
    {
        // Column 0 holds row labels, so the data columns are 1 to Columns()-1; row 0 holds their
        // numbers, row 1 the headers and row 2 the types.
        for (int c = 1; c < grid.Columns(); ++c) {
            EXPECT_EQ(grid.CellText(0, c), QString::number(c));
            // The number row is drawn in pure blue, RGB (0, 0, 255).
            EXPECT_EQ(grid.CellAt(0, c)->GetTextClr(), GridRgb(0, 0, 255));
            // A type cell that is not a combo cell makes the cast yield null; ASSERT stops this
            // helper there rather than dereference it.
            auto* combo = dynamic_cast<CGridCellCombo*>(grid.CellAt(2, c));
            ASSERT_NE(combo, nullptr) << c;
            // Each type combo offers eight choices, and all of them carry the same style value.
            EXPECT_EQ(combo->ComboOptions().size(), 8);
            EXPECT_EQ(combo->ComboStyle(), 2u);
        }
    }

    platform::ScriptedPrompter m_prompts;
};

}  // namespace

// Each statement builder is checked against its exact text, spacing included, after decoding its
// GBK bytes back to a QString.
TEST_F(Tables, StatementsKeepTheirFormatWithValuesEscaped)
{
    db::Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    const admin::TableDefinition def{QStringLiteral("表_学生"), {QStringLiteral("姓名"), QStringLiteral("年级")},
                                     {QStringLiteral("文本类型"), QStringLiteral("it's")}};
    // Decodes the statement's bytes, so the comparison also covers the GBK encoding of the Chinese
    // names.
    auto text = [](const db::SqlText& sql) { return platform::DecodeGbk(sql.Bytes()); };
    // Every data table gets an id key, 乡镇 and 学校 text columns before the headers, and a
    // town_school index on the first 50 characters of both.
    EXPECT_EQ(text(admin::CreateDataTableStatement(session, def)),
              QStringLiteral("CREATE TABLE `表_学生` (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,`姓名`  text,`年级`  text,"
                             "PRIMARY KEY ( id ),KEY town_school (乡镇(50),学校(50)));"));
    // The invisible row_id sits in a MySQL versioned comment: servers at or past 8.0.23 run its
    // content, others skip it as a comment.
    EXPECT_EQ(text(admin::CreateTypeTableStatement(session, def)),
              QStringLiteral("CREATE TABLE `表_学生info` (/*!80023 row_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT "
                             "INVISIBLE PRIMARY KEY, */`姓名` text,`年级` text);"));
    // The second type, it's, has its quote escaped with a backslash inside the string literal,
    // while the backquoted headers stay as typed.
    EXPECT_EQ(text(admin::InsertTypesStatement(session, def)),
              QStringLiteral("INSERT INTO `表_学生info`(`姓名`,`年级`) VALUE('文本类型','it\\'s');"));
    EXPECT_EQ(text(admin::ListTableStatement(session, def.table)),
              QStringLiteral("INSERT INTO tablename(Name)  VALUE('表_学生');"));
    // One UPDATE per column with no WHERE clause, joined into one text, so every row of the type
    // table gets each column's type.
    EXPECT_EQ(text(admin::RetypeStatement(session, def.table, def.headers, def.types)),
              QStringLiteral("update `表_学生info`  set `姓名`='文本类型';update `表_学生info`  set `年级`='it\\'s';"));
}

// Headers that MySQL 8 or MariaDB reserve are names like any other: the table is created,
// retyped, its types read back, rows written to it and it is dropped.
TEST_F(Tables, ReservedWordsAsHeadersAndTableName)
{
    db::Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    const QStringList headers{QStringLiteral("rank"), QStringLiteral("groups"), QStringLiteral("row"),
                              QStringLiteral("function"), QStringLiteral("system"), QStringLiteral("window"),
                              QStringLiteral("rows"), QStringLiteral("over"), QStringLiteral("order"),
                              QStringLiteral("key"), QStringLiteral("select")};
    // QStringList(n, value) fills one 文本类型 type per header; the table name itself contains the
    // reserved word select.
    const admin::TableDefinition def{QStringLiteral("表_select"), headers, QStringList(headers.size(), QStringLiteral("文本类型"))};
    admin::AdminResult made = admin::CreateTable(session, def);
    ASSERT_TRUE(made.ok) << made.messages.join(u'\n').toStdString();
    // Retyping all eleven columns to 数值 runs one UPDATE per reserved-word column, so each name
    // must be quoted.
    admin::AdminResult retyped = admin::RetypeTable(session, def.table, headers, QStringList(headers.size(), QStringLiteral("数值")));
    EXPECT_TRUE(retyped.ok) << retyped.messages.join(u'\n').toStdString();
    const admin::TableTypes types = admin::ReadTableTypes(session, def.table);
    EXPECT_EQ(types.headers, headers);
    EXPECT_EQ(types.types, QStringList(headers.size(), QStringLiteral("数值")));
    // Ident arguments make Format quote the table name and both reserved words as identifiers; the
    // values are literal '1' and '2'.
    db::SqlText insert = db::Format(session, QStringLiteral("INSERT INTO %s (%s, %s) VALUES ('1', '2')"),
                                    {db::SqlArg::Ident(def.table), db::SqlArg::Ident(QStringLiteral("order")),
                                     db::SqlArg::Ident(QStringLiteral("key"))});
    EXPECT_TRUE(session.Execute(insert)) << session.ErrorText().toStdString();
    // CONCAT of the order and key values '1' and '2' gives 12, which proves the row landed in
    // those two columns.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT CONCAT(`order`, `key`) FROM `表_select`")), QStringLiteral("12"));
    admin::AdminResult dropped = admin::DropTable(session, def.table);
    EXPECT_TRUE(dropped.ok) << dropped.messages.join(u'\n').toStdString();
    // The LIKE pattern covers both 表_select and 表_selectinfo, so a count of 0 means the drop
    // removed both tables.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                         "AND TABLE_NAME LIKE '表_select%'")),
              QStringLiteral("0"));
}

// The administrator types a name with a blank and ASCII parentheses, three headers and a type,
// and creates the table; the names are cleaned as stored, and the list shows it.
TEST_F(Tables, CreateCleansNamesStoresTypesAndListsTheTable)
{
    Dialog d;
    EXPECT_EQ(d.Grid()->Rows(), 3);
    EXPECT_EQ(d.Grid()->Columns(), 4);
    // Row 1's label cell prompts for the headers; the three data columns start with 文本类型 as their
    // type.
    EXPECT_EQ(d.Grid()->CellText(1, 0), QStringLiteral("请输入表头->"));
    EXPECT_EQ(d.RowTexts(2), QStringList(3, QStringLiteral("文本类型")));
    ExpectNumberedWithComboTypes(*d.Grid());

    // The dialog stores this as 表_学生名单（一）: prefixed with 表_, with the blank removed and the ASCII
    // parentheses turned full-width.
    d.TypeName(QStringLiteral("学生 名单(一)"));
    d.TypeInCell(1, 1, QStringLiteral("姓名"));
    d.TypeInCell(1, 2, QStringLiteral("a (b)"));
    d.TypeInCell(1, 3, QStringLiteral("年级"));
    // Column 3 gets the type 年级 while columns 1 and 2 keep the default 文本类型.
    d.ChooseInCell(2, 3, QStringLiteral("年级"));
    d.EndEdit();
    EXPECT_EQ(d.RowTexts(1), QStringList({"姓名", "a (b)", "年级"}));
    d.Press(CCreateTble::IDC_CREATE);

    EXPECT_EQ(m_prompts.Texts(), QStringList({"创建表成功."}));
    // A creation makes two tables: the data table and its type table, named with info appended.
    EXPECT_EQ(ExistingTables(), QStringList({"表_学生名单（一）", "表_学生名单（一）info"}));
    // The header a (b) is cleaned the same way as the name and becomes a（b）, after the three fixed
    // columns id, 乡镇 and 学校.
    EXPECT_EQ(AdminScalar(QStringLiteral(
                  "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS "
                  "WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME='表_学生名单（一）'")),
              QStringLiteral("id,乡镇,学校,姓名,a（b）,年级"));
    EXPECT_EQ(StoredTypes(QStringLiteral("表_学生名单（一）")), QStringLiteral("文本类型|文本类型|年级"));
    // The type table holds exactly one row: the types, one column per header.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM 表_学生名单（一）info")), QStringLiteral("1"));
    EXPECT_EQ(Listed(), QStringList({"表_学生名单（一）"}));
    EXPECT_EQ(d.ListItems(), QStringList({"表_学生名单（一）"}));
    // After the list is refilled, no entry is selected.
    EXPECT_EQ(d.dialog->TableList()->currentIndex(), -1);
    // The fields keep what was typed.
    EXPECT_EQ(d.dialog->TableNameEdit()->text(), QStringLiteral("学生 名单(一)"));
    EXPECT_EQ(d.RowTexts(1), QStringList({"姓名", "a (b)", "年级"}));

    // The same name again is refused before anything is sent, and the existing table is left alone.
    m_prompts.Clear();
    // A second creation under the same name is caught by the dialog, and the message shows the
    // cleaned name.
    d.Press(CCreateTble::IDC_CREATE);
    EXPECT_EQ(m_prompts.Texts(),
              QStringList({"已有表名\"表_学生名单（一）\"(表名不分字母大小写,已隐藏的表也算在内),请换一个表名."}));
    EXPECT_EQ(ExistingTables(), QStringList({"表_学生名单（一）", "表_学生名单（一）info"}));
    EXPECT_EQ(Listed(), QStringList({"表_学生名单（一）"}));
}

// Names the dialog refuses before anything is sent: nothing is created or listed.
TEST_F(Tables, RefusedDefinitionsSendNothing)
{
    // A typed table name, three header texts and the single message each is refused with.
    struct Case {
        QString name;
        QStringList headers;
        QString message;
    } cases[] = {
        {QStringLiteral("  "), {"a", "b", "c"}, QStringLiteral("创建的表名不能为空.")},
        {QStringLiteral("名单"), {"a", "", "c"}, QStringLiteral("2列表头不能为空.")},
        {QStringLiteral("名单"), {"a", "b-c", "d"}, QStringLiteral("名称\"b-c\"不能包含特殊符号\"-\".")},
        {QStringLiteral("名单;x"), {"a", "b", "c"}, QStringLiteral("名称\"表_名单;x\"不能包含特殊符号\";\".")},
        {QStringLiteral("名单"), {"a", "12 3", "c"}, QStringLiteral("表头\"123\"不能是纯数字.")},
        {QStringLiteral("名单"), {"学校", "b", "c"}, QStringLiteral("表头不能是\"学校\".")},
        {QStringLiteral("名单"), {"a", "乡 镇", "c"}, QStringLiteral("表头不能是\"乡镇\".")},
    };
    // One dialog serves every case; each iteration overwrites the name field and all three header
    // cells, so no case inherits another's text.
    Dialog d;
    for (const Case& c : cases) {
        m_prompts.Clear();
        d.TypeName(c.name);
        // SetCellText writes the cells directly, without the editing path that TypeInCell uses.
        for (int i = 0; i < 3; ++i)
            d.Grid()->SetCellText(1, i + 1, c.headers[i]);
        d.Press(CCreateTble::IDC_CREATE);
        EXPECT_EQ(m_prompts.Texts(), QStringList({c.message})) << c.name.toStdString();
    }
    // None of the refused definitions reached the server: no tables and no listing.
    EXPECT_TRUE(ExistingTables().isEmpty());
    EXPECT_TRUE(Listed().isEmpty());

    // A name of digits only is a valid table name once prefixed.
    m_prompts.Clear();
    // Digits alone pass because the stored name is 表_2024, whose blanks are also removed before
    // the digit check runs on headers.
    d.TypeName(QStringLiteral("2024"));
    for (int i = 0; i < 3; ++i)
        d.Grid()->SetCellText(1, i + 1, QStringLiteral("列%1").arg(i));
    d.Press(CCreateTble::IDC_CREATE);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"创建表成功."}));
    EXPECT_EQ(Listed(), QStringList({"表_2024"}));
}

// A failure after a CREATE TABLE leaves no table of this attempt behind, so the same name can
// be created as soon as the cause is gone; a table this attempt did not create stays.
TEST_F(Tables, FailedCreateDropsWhatItCreated)
{
    Dialog d;
    // Clears the messages and fills the name and three headers; the test then presses Create
    // itself.
    auto define = [&](const QString& name, const QStringList& headers) {
        m_prompts.Clear();
        d.TypeName(name);
        for (int i = 0; i < 3; ++i)
            d.Grid()->SetCellText(1, i + 1, headers[i]);
    };

    // Repeated headers: the server refuses the data table itself.
    define(QStringLiteral("重复"), {"姓名", "姓名", "x"});
    d.Press(CCreateTble::IDC_CREATE);
    // The server's duplicate-column error is the only message, and nothing was created, so no
    // table needs dropping.
    ASSERT_EQ(m_prompts.Count(), 1);
    EXPECT_TRUE(m_prompts.Texts().at(0).startsWith(QStringLiteral("Duplicate column name '姓名'")));
    EXPECT_TRUE(ExistingTables().isEmpty());
    EXPECT_TRUE(Listed().isEmpty());

    // A type table left from elsewhere is not this creation's to take over or drop: nothing is
    // made, and the administrator is told where to clear it.
    AdminExec(QStringLiteral("CREATE TABLE 表_旧info (x text)"));
    define(QStringLiteral("旧"), {"a", "b", "c"});
    d.Press(CCreateTble::IDC_CREATE);
    EXPECT_EQ(m_prompts.Texts(),
              QStringList({"数据库中已有未列出的表\"表_旧info\"(可能是以前的创建未完成),请先在创建表对话框中清理."}));
    EXPECT_EQ(ExistingTables(), QStringList({"表_旧info"}));
    EXPECT_TRUE(Listed().isEmpty());

    // The type table's name is longer than the server takes while the data table's is not.
    define(QString(60, u'n'), {"a", "b", "c"});
    // 表_ plus sixty n makes a 62-character name, within the server's 64-character identifier
    // limit, while the 66-character type-table name exceeds it.
    d.Press(CCreateTble::IDC_CREATE);
    // Two messages: the server's refusal of the type table, then a second one; the data table made
    // just before it is gone again.
    ASSERT_EQ(m_prompts.Count(), 2) << m_prompts.Texts().join(u'/').toStdString();
    // The server's error quotes the type-table name, whose end reads nninfo.
    EXPECT_TRUE(m_prompts.Texts().at(0).contains(QStringLiteral("nninfo"))) << m_prompts.Texts().at(0).toStdString();
    EXPECT_EQ(ExistingTables(), QStringList({"表_旧info"}));

    // The connection is cut after both tables exist: the listing never happens, the tables go.
    for (const admin::CreateStep step : {admin::CreateStep::TypeTableCreated, admin::CreateStep::Listed}) {
        // The observer is called at each creation step with the dialog's own session; at the
        // chosen step it kills that connection through a separate admin connection.
        d.dialog->SetCreateObserver([step](admin::CreateStep at, db::Session& session) {
            if (at != step)
                return;
            db::Result id = session.Query(QStringLiteral("SELECT CONNECTION_ID()"));
            ASSERT_TRUE(id.Next());
            AdminExec(QStringLiteral("KILL ") + id.Value(0));
        });
        define(QStringLiteral("断开"), {"a", "b", "c"});
        d.Press(CCreateTble::IDC_CREATE);
        // value(1) yields an empty string when fewer than two messages were shown, so a missing
        // message fails this check with the listed texts, not with a crash.
        EXPECT_EQ(m_prompts.Texts().value(1), QStringLiteral("创建表失败,已删除本次创建的表,数据库保持创建前的状态."))
            << m_prompts.Texts().join(u'/').toStdString();
        EXPECT_EQ(ExistingTables(), QStringList({"表_旧info"}));
        EXPECT_TRUE(Listed().isEmpty());
    }
    // An empty observer removes the connection-killing one before the final attempt.
    d.dialog->SetCreateObserver({});

    // Nothing blocks the next attempt with the same name.
    define(QStringLiteral("断开"), {"a", "b", "c"});
    d.Press(CCreateTble::IDC_CREATE);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"创建表成功."}));
    EXPECT_EQ(Listed(), QStringList({"表_断开"}));
}

TEST_F(Tables, ViewShowsStoredTypesAndColumnCountRedefines)
{
    // 表_学生 stores three different types, so the view can show each of them in its own column.
    MakeTable(QStringLiteral("表_学生"), {"姓名", "身份证号", "年级"}, {"文本类型", "身份证不重复", "年级"});
    MakeTable(QStringLiteral("表_无类型"), {"a"}, {"文本类型"});
    // Leaves 表_无类型 as a listed data table without its type table.
    AdminExec(QStringLiteral("DROP TABLE 表_无类型info"));
    Dialog d;
    EXPECT_EQ(d.ListItems(), QStringList({"表_学生", "表_无类型"}));

    d.Pick(QStringLiteral("表_学生"));
    // When a table is viewed, the header row is fixed as well, so its headers cannot be edited.
    EXPECT_EQ(d.Grid()->FixedRows(), 2);
    EXPECT_EQ(d.RowTexts(1), QStringList({"姓名", "身份证号", "年级"}));
    EXPECT_EQ(d.RowTexts(2), QStringList({"文本类型", "身份证不重复", "年级"}));
    ExpectNumberedWithComboTypes(*d.Grid());
    EXPECT_TRUE(m_prompts.Texts().isEmpty());

    // Fewer than three columns change nothing, the viewing mode included.
    for (const QString& n : {QString(), QStringLiteral("1"), QStringLiteral("2")}) {
        // The empty text, 1 and 2 are all fewer than three columns and are ignored.
        d.SetColumnCount(n);
        d.Press(CCreateTble::IDC_SET_COLUMNS);
        // Four grid columns: the label column plus the three data columns.
        EXPECT_EQ(d.Grid()->Columns(), 4);
        EXPECT_EQ(d.Grid()->FixedRows(), 2);
        EXPECT_EQ(d.RowTexts(2), QStringList({"文本类型", "身份证不重复", "年级"}));
    }

    // A table without its type table: the server's message, the grid as it was, renumbered.
    d.Grid()->SetCellText(0, 2, QString());
    // The blanked number cell is refilled by this pick, which shows that the grid is renumbered
    // even when reading the types fails.
    d.Pick(QStringLiteral("表_无类型"));
    ASSERT_EQ(m_prompts.Count(), 1);
    // The server's error names the missing type table, and the grid keeps the previous table's
    // contents.
    EXPECT_TRUE(m_prompts.Texts().at(0).contains(QStringLiteral("表_无类型info"))) << m_prompts.Texts().at(0).toStdString();
    EXPECT_EQ(d.Grid()->Columns(), 4);
    EXPECT_EQ(d.RowTexts(1), QStringList({"姓名", "身份证号", "年级"}));
    EXPECT_EQ(d.RowTexts(2), QStringList({"文本类型", "身份证不重复", "年级"}));
    ExpectNumberedWithComboTypes(*d.Grid());

    // Five columns after a view: headers kept, row 1 editable again, every type reset.
    d.SetColumnCount(QStringLiteral("5"));
    // Five columns give six grid columns. The three old headers stay, and the two new headers
    // start empty.
    d.Press(CCreateTble::IDC_SET_COLUMNS);
    EXPECT_EQ(d.Grid()->Columns(), 6);
    // One fixed row again: the header row can be edited as in a new definition.
    EXPECT_EQ(d.Grid()->FixedRows(), 1);
    EXPECT_EQ(d.RowTexts(1), QStringList({"姓名", "身份证号", "年级", "", ""}));
    EXPECT_EQ(d.RowTexts(2), QStringList(5, QStringLiteral("文本类型")));
    ExpectNumberedWithComboTypes(*d.Grid());
    d.TypeInCell(1, 4, QStringLiteral("x"));
    d.EndEdit();
    EXPECT_EQ(d.Grid()->CellText(1, 4), QStringLiteral("x"));
}

// Types are typed into the combo cells; free text is stored as text, nothing else runs.
TEST_F(Tables, RetypeStoresTypedTextsAsTextInOneTransaction)
{
    // 表_x exists only to show that a statement text naming it drops nothing.
    MakeTable(QStringLiteral("表_学生"), {"姓名", "年级", "类别"}, {"文本类型", "文本类型", "文本类型"});
    MakeTable(QStringLiteral("表_x"), {"a"}, {"文本类型"});
    Dialog d;
    // With no table picked, Retype only asks for a selection.
    d.Press(CCreateTble::IDC_RETYPE);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"请选择要操作的表."}));

    d.Pick(QStringLiteral("表_学生"));
    // A type text that contains a quote, a statement separator and a comment marker.
    const QString injection = QStringLiteral("'; DROP TABLE 表_x; --");
    d.ChooseInCell(2, 2, QStringLiteral("年级"));
    d.TypeInCell(2, 3, injection);
    d.EndEdit();
    EXPECT_EQ(d.RowTexts(2), QStringList({"文本类型", "年级", injection}));

    m_prompts.Clear();
    // The No answer makes the confirmation return No, so nothing is stored.
    m_prompts.AnswerNo();
    d.Press(CCreateTble::IDC_RETYPE);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要修改此表属性"}));
    // The confirmation appears under the caption 警告.
    EXPECT_EQ(m_prompts.Shown().at(0).caption, QStringLiteral("警告"));
    EXPECT_EQ(StoredTypes(QStringLiteral("表_学生")), QStringLiteral("文本类型|文本类型|文本类型"));

    m_prompts.Clear();
    m_prompts.AnswerYes();
    d.Press(CCreateTble::IDC_RETYPE);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要修改此表属性", "修改成功成功."}));
    // The typed text is stored exactly as typed, as one value.
    EXPECT_EQ(StoredTypes(QStringLiteral("表_学生")), QStringLiteral("文本类型|年级|") + injection);
    // 表_x and its type table are still there.
    EXPECT_EQ(ExistingTables(), QStringList({"表_x", "表_xinfo", "表_学生", "表_学生info"}));

    // A column the type table lacks fails the second statement; the first is rolled back.
    d.SetColumnCount(QStringLiteral("3"));
    // Three columns is enough to redefine the grid: the headers stay and every type returns to
    // 文本类型.
    d.Press(CCreateTble::IDC_SET_COLUMNS);
    d.TypeInCell(1, 2, QStringLiteral("不存在"));
    d.ChooseInCell(2, 1, QStringLiteral("数值"));
    d.EndEdit();
    m_prompts.Clear();
    m_prompts.AnswerYes();
    // Column 1 becomes 数值, but the second UPDATE names the missing column 不存在 and fails.
    d.Press(CCreateTble::IDC_RETYPE);
    ASSERT_EQ(m_prompts.Count(), 2);
    EXPECT_TRUE(m_prompts.Texts().at(1).contains(QStringLiteral("不存在"))) << m_prompts.Texts().at(1).toStdString();
    // The first UPDATE was rolled back with the failing one, so the types are unchanged.
    EXPECT_EQ(StoredTypes(QStringLiteral("表_学生")), QStringLiteral("文本类型|年级|") + injection);
}

TEST_F(Tables, DropAndEmptyAskFirstAndNoChangesNothing)
{
    MakeTable(QStringLiteral("表_学生"), {"姓名"}, {"非空"});
    MakeTable(QStringLiteral("表_残缺"), {"姓名"}, {"非空"});
    // Two rows to empty, and 表_残缺 is left without its type table.
    AdminExec(QStringLiteral("INSERT INTO 表_学生 (乡镇,学校,姓名) VALUES ('甲镇','一校','张三'),('甲镇','一校','李四');"
                             "DROP TABLE 表_残缺info"));
    Dialog d;
    d.Press(CCreateTble::IDC_DROP);
    d.Press(CCreateTble::IDC_EMPTY);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"请选择要删除的表.", "请选择要清空的表."}));

    d.Pick(QStringLiteral("表_学生"));
    m_prompts.Clear();
    // Two queued No answers: one for the Empty confirmation and one for the Drop confirmation.
    m_prompts.AnswerNo(2);
    d.Press(CCreateTble::IDC_EMPTY);
    d.Press(CCreateTble::IDC_DROP);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要清空表数据", "是否要删除表"}));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM 表_学生")), QStringLiteral("2"));
    EXPECT_EQ(Listed(), QStringList({"表_学生", "表_残缺"}));

    m_prompts.Clear();
    m_prompts.AnswerYes();
    d.Press(CCreateTble::IDC_EMPTY);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要清空表数据", "清空表成功."}));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM 表_学生")), QStringLiteral("0"));
    // Emptying removes the rows but keeps the stored types.
    EXPECT_EQ(StoredTypes(QStringLiteral("表_学生")), QStringLiteral("非空"));
    EXPECT_EQ(Listed(), QStringList({"表_学生", "表_残缺"}));

    m_prompts.Clear();
    m_prompts.AnswerYes();
    d.Press(CCreateTble::IDC_DROP);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要删除表", "删除表成功."}));
    EXPECT_EQ(ExistingTables(), QStringList({"表_残缺"}));
    EXPECT_EQ(Listed(), QStringList({"表_残缺"}));
    EXPECT_EQ(d.ListItems(), QStringList({"表_残缺"}));
    // After a drop the list is refilled without a selection, so Drop or Empty cannot act on the
    // removed name.
    EXPECT_EQ(d.dialog->TableList()->currentIndex(), -1);

    // Without its type table the table and its listing go all the same, so the name does not
    // stay listed for ever.
    d.Pick(QStringLiteral("表_残缺"));
    // The drop succeeds even though the type table is already gone.
    m_prompts.Clear();
    m_prompts.AnswerYes();
    d.Press(CCreateTble::IDC_DROP);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要删除表", "删除表成功."}));
    EXPECT_TRUE(ExistingTables().isEmpty());
    EXPECT_TRUE(Listed().isEmpty());
}

TEST_F(Tables, EnterAndEscapeDoNotCloseAndClosingWaitsForTheTaskThenAsksForAReload)
{
    Dialog d;
    // Counts the dialog's signal that asks for the table list to be reloaded.
    QSignalSpy changed(d.dialog.get(), &CCreateTble::WM_TABLES_CHANGED);
    // Return and Escape go both to the name field and to the dialog itself.
    for (QWidget* target : {static_cast<QWidget*>(d.dialog->TableNameEdit()), static_cast<QWidget*>(d.dialog.get())}) {
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Escape);
    }
    EXPECT_TRUE(d.dialog->isVisible());
    EXPECT_EQ(changed.count(), 0);

    // Closed while a creation runs: the window says it waits, then closes and asks once.
    d.TypeName(QStringLiteral("关闭"));
    for (int i = 0; i < 3; ++i)
        d.Grid()->SetCellText(1, i + 1, QStringLiteral("列%1").arg(i));
    // A real click starts the creation as a background task, so it is still running when the close
    // requests arrive.
    QTest::mouseClick(d.dialog->Button(CCreateTble::IDC_CREATE), Qt::LeftButton);
    // Two close requests while the task runs: the window stays open, and only one wait message is
    // shown.
    d.dialog->close();
    d.dialog->close();
    EXPECT_TRUE(d.dialog->isVisible());
    EXPECT_EQ(changed.count(), 0);
    // After the task ends, the pending close happens and the reload signal is emitted once for
    // both requests.
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_FALSE(d.dialog->isVisible());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"正在保存,请稍候.", "创建表成功."}));
    EXPECT_EQ(Listed(), QStringList({"表_关闭"}));
}

TEST_F(Tables, OnlyTheCountyAdministratorGetsTheDialog)
{
    // Roles 1 and 2 both get the refusal text, and Open returns false.
    for (int role : {1, 2}) {
        m_prompts.Clear();
        CCreateTble dialog(role);
        EXPECT_FALSE(dialog.Open());
        EXPECT_EQ(m_prompts.Texts(), QStringList({CCreateTble::RefusalText()}));
    }
}

// Data tables made before the program indexed them by township and school get the index from
// migrations/003-indexes.sql, run as a county's administrator runs it, as often as it is run; tables that
// are no data tables, rows and columns stay as they were.
TEST_F(Tables, IndexMigrationIndexesEveryDataTableOnceAndChangesNoRow)
{
    // A data table with rows whose index and rows the migration must leave as the expected list
    // shows.
    MakeTable(QStringLiteral("表_旧名单"), {"姓名"}, {"非空"});
    // 表_短列 has short VARCHAR columns; 表_已有 already has a town_school index with 10-character
    // prefixes.
    AdminExec(QStringLiteral(
        "INSERT INTO 表_旧名单 (乡镇,学校,姓名) VALUES ('甲镇','一校','张三'),('乙镇','二校','李四');"
        "CREATE TABLE 表_短列 (序号 INT, 乡镇 VARCHAR(30), 学校 VARCHAR(80)) DEFAULT CHARSET=gbk;"
        "CREATE TABLE 表_已有 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,PRIMARY KEY ( id ),"
        "KEY town_school (乡镇(10),学校(10)))"));
    const QString rowsBefore = AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS(',',id,乡镇,学校,姓名)) FROM 表_旧名单"));
    auto indexes = [] {
        return AdminScalar(QStringLiteral(
            "SELECT GROUP_CONCAT(CONCAT(TABLE_NAME,':',COLUMN_NAME,'(',IFNULL(SUB_PART,'-'),')') "
            "ORDER BY TABLE_NAME,SEQ_IN_INDEX SEPARATOR ' ') FROM information_schema.STATISTICS "
            "WHERE TABLE_SCHEMA=DATABASE() AND INDEX_NAME='town_school'"));
    };
    // - marks an index over the whole column: 乡镇 VARCHAR(30) is shorter than the 50-character
    // prefix. 表_已有 keeps its own 10-character index.
    const QString expected = QStringLiteral("表_已有:乡镇(10) 表_已有:学校(10) 表_旧名单:乡镇(50) 表_旧名单:学校(50) "
                                            "表_短列:乡镇(-) 表_短列:学校(50)");
    // Two runs with the same result show that the script can be run again without error or
    // duplicate indexes.
    for (int run = 0; run < 2; ++run) {
        QProcess client;
        // The script is fed to the client on standard input from the source tree.
        client.setStandardInputFile(QStringLiteral(TARNWELL_SOURCE_DIR "/sql/migrations/003-indexes.sql"));
        const db::ConnectionSettings& s = testsupport::TestDatabase();
        // --no-defaults keeps local option files out, and the password follows -p with no space,
        // as the client requires.
        client.start(QStringLiteral("mariadb"),
                     {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=TCP"), QStringLiteral("-h") + s.host,
                      QStringLiteral("-P%1").arg(s.port), QStringLiteral("-u") + s.user, QStringLiteral("-p") + s.password,
                      QStringLiteral("--default-character-set=utf8mb4"), s.database});
        // Allows the client up to 60000 milliseconds to finish.
        ASSERT_TRUE(client.waitForFinished(60000));
        ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
        EXPECT_EQ(indexes(), expected) << "run " << run;
    }
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS(',',id,乡镇,学校,姓名)) FROM 表_旧名单")), rowsBefore);
    // The registry table and the type table keep only their own indexes: DISTINCT over both gives
    // these three names.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(DISTINCT INDEX_NAME ORDER BY INDEX_NAME) FROM "
                                         "information_schema.STATISTICS WHERE TABLE_SCHEMA=DATABASE() "
                                         "AND TABLE_NAME IN ('全县建档立卡扶贫库','表_旧名单info')")),
              QStringLiteral("PRIMARY,姓名,证件号码"));  // 姓名: the registry's own, for the schools' lookups
    // Its helper routine is gone again.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=DATABASE() "
                                         "AND ROUTINE_NAME='tarnwell_town_school_index'")),
              QStringLiteral("0"));
    // Removes the two tables this test created with plain SQL.
    AdminExec(QStringLiteral("DROP TABLE 表_短列; DROP TABLE 表_已有"));
}
