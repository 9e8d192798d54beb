/*
 * Tests hiding tables from the table dialog and restoring them through its restore dialog, driving
 * both with mouse clicks. A scripted prompter answers each confirmation and records every message
 * text. Each test starts from two tables made in SetUp, one of them holding a row. Checks compare
 * the database's listed and hidden names, the dialog's own list, and the table's rows and stored
 * types. Background work is awaited with platform::WaitForTasks or the dialog's Wait before
 * anything is checked.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "TablesTestSupport.h"
#include "admin/CRESTORENAMEDLG.h"
#include "app/CTarnwellDlg.h"
#include "app/RoleRules.h"
#include "app/UserRole.h"
#include "grid/CGridCtrl.h"
#include "platform/TaskRunner.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using admin::CCreateTble;
using admin::CRESTORENAMEDLG;
using testsupport::AdminExec;
using testsupport::AdminScalar;
using namespace tablestest;

namespace {

class HiddenTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearTables();
        // 表_学生 gets two columns with two types and 表_教师 gets one; the insert also fills 乡镇 and 学校,
        // which the made table has besides the given columns.
        MakeTable(QStringLiteral("表_学生"), {"姓名", "年级"}, {"非空", "年级"});
        MakeTable(QStringLiteral("表_教师"), {"姓名"}, {"文本类型"});
        AdminExec(QStringLiteral("INSERT INTO 表_学生 (乡镇,学校,姓名,年级) VALUES ('甲镇','一校','张三','一年级')"));
    }

    // All rows of 表_学生 joined into one string, so comparing it before and after shows that hiding
    // and restoring left the data untouched.
    static QString Rows() { return AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS(',',id,乡镇,学校,姓名,年级)) FROM 表_学生")); }

    // The restore dialog the table dialog opened, with its list loaded.
    static CRESTORENAMEDLG* OpenRestore(const Dialog& d)
    {
        // The restore dialog is created as a child of the table dialog, so findChild finds it; its
        // list loads on a task, hence the wait. EXPECT is used because gtest's ASSERT macros only
        // work in functions returning void; callers ASSERT on the result.
        QTest::mouseClick(d.dialog->Button(CCreateTble::IDC_RESTORE), Qt::LeftButton);
        auto* restore = d.dialog->findChild<CRESTORENAMEDLG*>();
        EXPECT_NE(restore, nullptr);
        EXPECT_TRUE(platform::WaitForTasks());
        return restore;
    }

    // Clicks the check box of the list's row `row`, as the mouse does.
    static void ClickCheckBox(CRESTORENAMEDLG& restore, int row)
    {
        QTableWidget* list = restore.HiddenList();
        // A point 10 px in from the cell's left edge lands on the check box; a click further right
        // hits only the text, which changes nothing.
        const QRect cell = list->visualItemRect(list->item(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
    }

    static QList<bool> Checks(const CRESTORENAMEDLG& restore)
    {
        QList<bool> checks;
        for (int r = 0; r < restore.HiddenList()->rowCount(); ++r)
            checks << (restore.HiddenList()->item(r, 0)->checkState() == Qt::Checked);
        return checks;
    }

    // Records the texts shown and gives the queued AnswerYes or AnswerNo to each question.
    platform::ScriptedPrompter m_prompts;
};

}  // namespace

TEST_F(HiddenTables, HideThenRestoreKeepsRowsAndTypes)
{
    // Taken before any hide, so the last check can show that the restore kept every row.
    const QString rows = Rows();
    Dialog d;
    // With no table picked, Hide only asks the user to choose one.
    d.Press(CCreateTble::IDC_HIDE);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"请选择要操作的表."}));

    d.Pick(QStringLiteral("表_学生"));
    m_prompts.Clear();
    // Answering No leaves both tables listed.
    m_prompts.AnswerNo();
    d.Press(CCreateTble::IDC_HIDE);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要隐藏此表"}));
    EXPECT_EQ(Listed(), QStringList({"表_学生", "表_教师"}));

    d.Pick(QStringLiteral("表_教师"));
    m_prompts.AnswerYes();
    d.Press(CCreateTble::IDC_HIDE);
    d.Pick(QStringLiteral("表_学生"));
    m_prompts.AnswerYes();
    d.Press(CCreateTble::IDC_HIDE);
    // mid(1) drops the question from the round answered No; each Yes round adds a question and a
    // success message.
    EXPECT_EQ(m_prompts.Texts().mid(1), QStringList({"是否要隐藏此表", "隐藏表名成功.", "是否要隐藏此表", "隐藏表名成功."}));
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_EQ(Hidden(), QStringList({"表_教师", "表_学生"}));
    EXPECT_TRUE(d.ListItems().isEmpty());

    CRESTORENAMEDLG* restore = OpenRestore(d);
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->windowTitle(), QStringLiteral("Dialog"));
    // Both hidden names are shown; row 0 is 表_教师, as the label check below confirms.
    ASSERT_EQ(restore->HiddenList()->rowCount(), 2);
    EXPECT_EQ(restore->HiddenList()->horizontalHeaderItem(0)->text(), QStringLiteral("已隐藏表名列表"));

    // Nothing clicked yet: the button does nothing.
    m_prompts.Clear();
    // With no box checked, Restore shows no prompt and the dialog stays open.
    QTest::mouseClick(restore->RestoreButton(), Qt::LeftButton);
    EXPECT_TRUE(platform::WaitForTasks());
    EXPECT_EQ(m_prompts.Count(), 0);
    EXPECT_TRUE(restore->isVisible());

    // At most one checked; the label follows the box clicked last. A click on the text alone
    // changes nothing.
    ClickCheckBox(*restore, 0);
    EXPECT_EQ(Checks(*restore), QList<bool>({true, false}));
    EXPECT_EQ(restore->ChosenName()->text(), QStringLiteral("表_教师"));
    ClickCheckBox(*restore, 1);
    EXPECT_EQ(Checks(*restore), QList<bool>({false, true}));
    EXPECT_EQ(restore->ChosenName()->text(), QStringLiteral("表_学生"));
    const QRect text = restore->HiddenList()->visualItemRect(restore->HiddenList()->item(0, 0));
    // 60 px right of the text's centre is inside the item but off its box, so the check and the
    // label stay on row 1.
    QTest::mouseClick(restore->HiddenList()->viewport(), Qt::LeftButton, {}, QPoint(text.center().x() + 60, text.center().y()));
    EXPECT_EQ(Checks(*restore), QList<bool>({false, true}));
    EXPECT_EQ(restore->ChosenName()->text(), QStringLiteral("表_学生"));

    QTest::mouseClick(restore->RestoreButton(), Qt::LeftButton);
    d.Wait();
    EXPECT_EQ(m_prompts.Texts(), QStringList({"恢复表名成功."}));
    // A successful restore removes the dialog from the table dialog's children.
    EXPECT_EQ(d.dialog->findChild<CRESTORENAMEDLG*>(), nullptr);  // closed
    EXPECT_EQ(Listed(), QStringList({"表_学生"}));
    EXPECT_EQ(Hidden(), QStringList({"表_教师"}));
    EXPECT_EQ(d.ListItems(), QStringList({"表_学生"}));
    EXPECT_EQ(Rows(), rows);
    // The stored types are the ones given at creation, so restoring does not reset them.
    EXPECT_EQ(StoredTypes(QStringLiteral("表_学生")), QStringLiteral("非空|年级"));
}

// Another administrator restored the name while the list was open: the restore fails whole and
// the name is not listed twice.
TEST_F(HiddenTables, RestoreOfANameNoLongerHiddenRollsBack)
{
    // Hides 表_教师 straight in the database: its name moves from tablename to tablebak.
    AdminExec(QStringLiteral("DELETE FROM tablename WHERE Name='表_教师'; INSERT INTO tablebak VALUES ('表_教师')"));
    Dialog d;
    CRESTORENAMEDLG* restore = OpenRestore(d);
    ASSERT_NE(restore, nullptr);
    ClickCheckBox(*restore, 0);
    // Undoes that hide after the box is checked, so the name the dialog holds is no longer hidden.
    AdminExec(QStringLiteral("DELETE FROM tablebak; INSERT INTO tablename VALUES ('表_教师')"));
    QTest::mouseClick(restore->RestoreButton(), Qt::LeftButton);
    d.Wait();
    EXPECT_EQ(m_prompts.Texts(),
              QStringList({"表名\"表_教师\"已不在原来的列表中,可能已被他人操作,请重新打开列表.", "操作失败,已恢复操作前状态."}));
    // The failed restore leaves tablename with a single entry for the name.
    EXPECT_EQ(Listed(), QStringList({"表_学生", "表_教师"}));
    EXPECT_TRUE(Hidden().isEmpty());
}

// The main window's menu command opens the dialog; after it closes, the window's own list
// follows what was hidden.
TEST_F(HiddenTables, MainWindowListFollowsAfterTheDialogCloses)
{
    // A county role is set so the menu command is enabled; it is reset at the end.
    app::SetUserRole(app::RoleCounty);
    app::CTarnwellDlg window;
    window.Initialise(false);
    window.SetRoleDelayMs(0);
    window.WM_LOGIN_DONE();  // applies the role, which enables the command, and loads the list
    ASSERT_TRUE(platform::WaitForTasks());
    auto items = [&] {
        QStringList names;
        for (int i = 0; i < window.TableList()->count(); ++i)
            names << window.TableList()->itemText(i);
        return names;
    };
    EXPECT_EQ(items(), QStringList({"表_学生", "表_教师"}));

    bool drove = false;
    // trigger() runs the dialog modally and returns only once it closes, so the code that drives
    // it is queued on a zero timer and runs inside the modal loop; drove proves it ran.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<CCreateTble*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->windowState() & Qt::WindowMaximized);
        ASSERT_TRUE(platform::WaitForTasks());
        Dialog::PickIn(*dialog, QStringLiteral("表_学生"));
        m_prompts.AnswerYes();
        QTest::mouseClick(dialog->Button(CCreateTble::IDC_HIDE), Qt::LeftButton);
        ASSERT_TRUE(platform::WaitForTasks());
        // Closing ends the modal loop, letting trigger() return.
        dialog->close();
        drove = true;
    });
    window.Command(app::ID_TABLES)->trigger();
    EXPECT_TRUE(drove);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要隐藏此表", "隐藏表名成功."}));
    ASSERT_TRUE(platform::WaitForTasks());  // the window reloads its list on a task
    EXPECT_EQ(items(), QStringList({"表_教师"}));
    app::SetUserRole(app::RoleNone);
}

// Pictures of the table dialog while it shows a table, and of the restore dialog, for a person
// to look at.
TEST_F(HiddenTables, Pictures)
{
    // 表_旧名单 is put only into tablebak, a hidden name with no table behind it, so the list shows
    // two rows.
    AdminExec(QStringLiteral("DELETE FROM tablename WHERE Name='表_教师'; INSERT INTO tablebak VALUES ('表_教师'),('表_旧名单')"));
    Dialog d;
    // A fixed size gives the saved picture a set layout.
    d.dialog->resize(1100, 420);
    d.Pick(QStringLiteral("表_学生"));
    // What the picture is for: the chosen table's columns and types, and the hidden tables with
    // the one to restore checked.
    EXPECT_EQ(d.RowTexts(1), QStringList({"姓名", "年级"}));
    EXPECT_EQ(d.RowTexts(2), QStringList({"非空", "年级"}));
    // TARNWELL_BINARY_DIR is a macro naming the folder the picture is written to.
    ASSERT_TRUE(d.dialog->grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/admin_tables.png")));
    CRESTORENAMEDLG* restore = OpenRestore(d);
    ASSERT_NE(restore, nullptr);
    ClickCheckBox(*restore, 1);
    ASSERT_EQ(restore->HiddenList()->rowCount(), 2);
    EXPECT_EQ(restore->HiddenList()->item(1, 0)->text(), restore->ChosenName()->text());
    EXPECT_EQ(Checks(*restore), QList<bool>({false, true}));
    QStringList hidden;
    for (int r = 0; r < restore->HiddenList()->rowCount(); ++r)
        hidden << restore->HiddenList()->item(r, 0)->text();
    // Sorted because this test does not depend on the list's row order.
    hidden.sort();
    EXPECT_EQ(hidden, QStringList({"表_教师", "表_旧名单"}));
    ASSERT_TRUE(restore->grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/admin_restore.png")));
    restore->close();
    // Waits so that no task started by the dialog outlives the test.
    platform::WaitForTasks();
}
