#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

#include "TablesTestSupport.h"
#include "admin/CRESTORENAMEDLG.h"
#include "admin/core/HiddenTables.h"
#include "admin/core/TableAdmin.h"
#include "db/Session.h"
#include "grid/CGridCtrl.h"
#include "platform/TaskRunner.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using admin::AdminResult;
using admin::CCreateTble;
using admin::CRESTORENAMEDLG;
using testsupport::AdminExec;
using testsupport::AdminScalar;
using namespace tablestest;

namespace {

class TwoAdministrators : public ::testing::Test {
protected:
    void SetUp() override { ClearTables(); }

    static void Restore(const Dialog& d, const QString& name)
    {
        QTest::mouseClick(d.dialog->Button(CCreateTble::IDC_RESTORE), Qt::LeftButton);
        auto* restore = d.dialog->findChild<CRESTORENAMEDLG*>();
        ASSERT_NE(restore, nullptr);
        ASSERT_TRUE(platform::WaitForTasks());
        QTableWidget* list = restore->HiddenList();
        for (int row = 0; row < list->rowCount(); ++row) {
            if (list->item(row, 0)->text() != name)
                continue;
            const QRect cell = list->visualItemRect(list->item(row, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
        }
        ASSERT_EQ(restore->ChosenName()->text(), name);
        QTest::mouseClick(restore->RestoreButton(), Qt::LeftButton);
        d.Wait();
    }

    platform::ScriptedPrompter m_prompts;
};

// A second session's result, run on a thread of its own as another administrator's client does.
AdminResult OnOtherSession(const std::function<AdminResult(db::Session&)>& step)
{
    AdminResult result;
    std::thread other([&] {
        db::Session session(testsupport::TestDatabase());
        if (session.Open())
            result = step(session);
        else
            result.messages << session.ErrorText();
    });
    other.join();
    return result;
}

}  // namespace

// The server lists names without letter case but keeps 表_abc and 表_ABC as two tables: each
// step moves or removes exactly the name picked, and a new name that differs only in case from
// a listed or hidden one is refused before anything is made.
TEST_F(TwoAdministrators, NamesDifferingOnlyInLetterCaseStayApart)
{
    MakeTable(QStringLiteral("表_abc"), {"姓名"}, {"非空"});
    MakeTable(QStringLiteral("表_ABC"), {"年级"}, {"年级"});
    Dialog d;
    d.Pick(QStringLiteral("表_abc"));
    m_prompts.AnswerYes();
    d.Press(CCreateTble::IDC_HIDE);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要隐藏此表", "隐藏表名成功."}));
    EXPECT_EQ(Listed(), QStringList({"表_ABC"}));
    EXPECT_EQ(Hidden(), QStringList({"表_abc"}));

    // Neither spelling can be made again while the other is hidden or listed.
    for (const QString& typed : {QStringLiteral("ABC"), QStringLiteral("Abc")}) {
        m_prompts.Clear();
        d.TypeName(typed);
        d.Press(CCreateTble::IDC_CREATE);
        // 表_ABC is listed and comes first; 表_abc is hidden.
        EXPECT_EQ(m_prompts.Texts(), QStringList({"已有表名\"表_ABC\"(表名不分字母大小写,已隐藏的表也算在内),请换一个表名."}));
    }
    QStringList tables = ExistingTables();
    tables.sort();  // the server orders the two spellings as it likes
    EXPECT_EQ(tables, QStringList({"表_ABC", "表_ABCinfo", "表_abc", "表_abcinfo"}));

    m_prompts.Clear();
    Restore(d, QStringLiteral("表_abc"));
    EXPECT_EQ(m_prompts.Texts(), QStringList({"恢复表名成功."}));
    EXPECT_EQ(Listed(), QStringList({"表_ABC", "表_abc"}));
    EXPECT_TRUE(Hidden().isEmpty());

    d.Pick(QStringLiteral("表_ABC"));
    m_prompts.Clear();
    m_prompts.AnswerYes();
    d.Press(CCreateTble::IDC_DROP);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要删除表", "删除表成功."}));
    EXPECT_EQ(Listed(), QStringList({"表_abc"}));
    EXPECT_EQ(ExistingTables(), QStringList({"表_abc", "表_abcinfo"}));
    EXPECT_EQ(StoredTypes(QStringLiteral("表_abc")), QStringLiteral("非空"));
}

// Two administrators hide the same name at the same moment: one moves it, the other is told
// that it has gone, and the name stands once in the hidden list.
TEST_F(TwoAdministrators, TwoHidesOfOneNameMoveItOnce)
{
    MakeTable(QStringLiteral("表_学生"), {"姓名"}, {"非空"});
    // A third session holds the listing, so both hides are under way before either moves it.
    db::Session holder(testsupport::TestDatabase());
    ASSERT_TRUE(holder.Open());
    ASSERT_TRUE(holder.SetAutocommit(false));
    ASSERT_TRUE(holder.Execute(QStringLiteral("SELECT * FROM tablename FOR UPDATE")));
    AdminResult results[2];
    std::thread hides[2];
    for (int i = 0; i < 2; ++i)
        hides[i] = std::thread([&results, i] {
            db::Session session(testsupport::TestDatabase());
            ASSERT_TRUE(session.Open());
            results[i] = admin::HideTable(session, QStringLiteral("表_学生"));
        });
    for (int i = 0; i < 200 && AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                                          "WHERE DB=DATABASE() AND INFO LIKE '%DELETE FROM tablename%' AND ID<>CONNECTION_ID()"))
                                   != QStringLiteral("2");
         ++i)
        QTest::qWait(20);
    ASSERT_TRUE(holder.Commit());
    for (std::thread& t : hides)
        t.join();

    EXPECT_NE(results[0].ok, results[1].ok);
    const AdminResult& lost = results[0].ok ? results[1] : results[0];
    EXPECT_EQ(lost.messages, QStringList({"表名\"表_学生\"已不在原来的列表中,可能已被他人操作,请重新打开列表."}));
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_EQ(Hidden(), QStringList({"表_学生"}));
}

// One administrator creates a table while another drops the same name: the drop finds no listed
// name and leaves the tables under creation alone, whichever step the creation has reached.
TEST_F(TwoAdministrators, DropDuringACreationOfTheSameNameLeavesItWhole)
{
    for (const admin::CreateStep step : {admin::CreateStep::DataTableCreated, admin::CreateStep::Listed}) {
        ClearTables();
        m_prompts.Clear();
        Dialog d;
        AdminResult dropped;
        d.dialog->SetCreateObserver([&](admin::CreateStep at, db::Session&) {
            if (at == step)
                dropped = OnOtherSession([](db::Session& s) { return admin::DropTable(s, QStringLiteral("表_新名单")); });
        });
        d.TypeName(QStringLiteral("新名单"));
        for (int i = 0; i < 3; ++i)
            d.Grid()->SetCellText(1, i + 1, QStringLiteral("列%1").arg(i + 1));
        d.Press(CCreateTble::IDC_CREATE);
        EXPECT_EQ(m_prompts.Texts(), QStringList({"创建表成功."}));
        EXPECT_FALSE(dropped.ok);
        EXPECT_EQ(dropped.messages, QStringList({"表名\"表_新名单\"已不在原来的列表中,可能已被他人操作,请重新打开列表."}));
        EXPECT_EQ(ExistingTables(), QStringList({"表_新名单", "表_新名单info"}));
        EXPECT_EQ(Listed(), QStringList({"表_新名单"}));
    }
}
