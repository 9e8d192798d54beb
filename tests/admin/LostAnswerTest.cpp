#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

#include "TablesTestSupport.h"
#include "admin/CRESTORENAMEDLG.h"
#include "grid/CGridCtrl.h"
#include "platform/TaskRunner.h"
#include "support/FaultProxy.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using admin::CCreateTble;
using admin::CRESTORENAMEDLG;
using testsupport::AdminExec;
using testsupport::AdminScalar;
using testsupport::FaultProxy;
using namespace tablestest;

namespace {

// Where the connection breaks: before the statement reaches the server (which then rolls the
// transaction back), or after the server has carried it out while its answer is lost.
enum class Fault { CutBefore, AnswerLost };

const char* FaultName(Fault fault)
{
    return fault == Fault::CutBefore ? "cut before" : "answer lost";
}

struct LostAnswerCase {
    Fault fault;
    const char* statement;  // the statement the connection breaks at
    QStringList messages;   // what the administrator reads; "*" stands for the server's text
};

// The table administration's steps run through a proxy that breaks the connection at COMMIT or
// at the statement that commits by itself: the database holds the step exactly once (or, where
// the step could not be finished, exactly as before), and the messages say which.
class LostAnswer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearTables();
        m_proxy.emplace();
        m_route.emplace(*m_proxy);
        testsupport::TestDatabase();
    }
    void TearDown() override
    {
        platform::WaitForTasks();
        m_route.reset();
        m_proxy.reset();
        testsupport::TestDatabase();
    }

    void Arm(const LostAnswerCase& c)
    {
        m_prompts.Clear();
        m_firedBefore = m_proxy->Fired();
        const FaultProxy::Matcher match = FaultProxy::StartsWith(QString::fromLatin1(c.statement));
        if (c.fault == Fault::CutBefore)
            m_proxy->CutBefore(match);
        else
            m_proxy->LoseAnswerTo(match);
    }

    // The messages shown since Arm, with the server's texts (which name the lost connection in
    // the client library's words) replaced by "*"; and the `faults` armed since must have fired.
    QStringList Shown(int faults = 1) const
    {
        EXPECT_EQ(m_proxy->Fired(), m_firedBefore + faults);
        QStringList texts;
        for (const QString& text : m_prompts.Texts())
            texts << (text.contains(QStringLiteral("onnection")) || text.contains(QStringLiteral("server"))
                          ? QStringLiteral("*")
                          : text);
        return texts;
    }

    std::optional<FaultProxy> m_proxy;
    int m_firedBefore = 0;
    std::optional<testsupport::ProxiedSettings> m_route;
    platform::ScriptedPrompter m_prompts;
};

}  // namespace

TEST_F(LostAnswer, CreateListsTheTableOnceOrLeavesNothingBehind)
{
    const QString created = QStringLiteral("创建表成功.");
    const QString cleaned = QStringLiteral("创建表失败,已删除本次创建的表,数据库保持创建前的状态.");
    const LostAnswerCase cases[] = {
        {Fault::CutBefore, "COMMIT", {"*", cleaned}},
        {Fault::AnswerLost, "COMMIT", {created}},
        {Fault::CutBefore, "CREATE TABLE", {"*"}},
        {Fault::AnswerLost, "CREATE TABLE", {"*", cleaned}},
    };
    for (const LostAnswerCase& c : cases) {
        SCOPED_TRACE(std::string(FaultName(c.fault)) + " " + c.statement);
        ClearTables();
        Dialog d;
        d.TypeName(QStringLiteral("断线"));
        for (int i = 0; i < 3; ++i)
            d.Grid()->SetCellText(1, i + 1, QStringLiteral("列%1").arg(i + 1));
        Arm(c);
        d.Press(CCreateTble::IDC_CREATE);
        EXPECT_EQ(Shown(), c.messages);
        const bool made = c.messages.last() == created;
        EXPECT_EQ(ExistingTables(), made ? QStringList({"表_断线", "表_断线info"}) : QStringList());
        EXPECT_EQ(Listed(), made ? QStringList({"表_断线"}) : QStringList());
        EXPECT_EQ(d.ListItems(), Listed());
        if (made) {
            EXPECT_EQ(StoredTypes(QStringLiteral("表_断线")), QStringLiteral("文本类型|文本类型|文本类型"));
        }
    }
}

TEST_F(LostAnswer, DropEmptyHideAndRestoreAreDoneOnceAndSaySo)
{
    enum Step { Drop, Empty, Hide, Restore };
    const struct {
        Step step;
        LostAnswerCase lost;
    } cases[] = {
        {Drop, {Fault::CutBefore, "COMMIT", {"是否要删除表", "删除表成功."}}},
        {Drop, {Fault::AnswerLost, "COMMIT", {"是否要删除表", "删除表成功."}}},
        // Where history is kept a dropped table is renamed into the bin.
        {Drop, {Fault::CutBefore, "RENAME TABLE", {"是否要删除表", "删除表成功."}}},
        {Drop, {Fault::AnswerLost, "RENAME TABLE", {"是否要删除表", "删除表成功."}}},
        {Empty, {Fault::CutBefore, "COMMIT", {"是否要清空表数据", "清空表成功."}}},
        {Empty, {Fault::AnswerLost, "COMMIT", {"是否要清空表数据", "清空表成功."}}},
        {Empty, {Fault::AnswerLost, "DELETE FROM", {"是否要清空表数据", "清空表成功."}}},
        {Hide, {Fault::CutBefore, "COMMIT", {"是否要隐藏此表", "隐藏表名成功."}}},
        {Hide, {Fault::AnswerLost, "COMMIT", {"是否要隐藏此表", "隐藏表名成功."}}},
        {Restore, {Fault::CutBefore, "COMMIT", {"恢复表名成功."}}},
        {Restore, {Fault::AnswerLost, "COMMIT", {"恢复表名成功."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(FaultName(c.lost.fault)) + " " + c.lost.statement + " step " + std::to_string(c.step));
        ClearTables();
        MakeTable(QStringLiteral("表_学生"), {"姓名"}, {"非空"});
        MakeTable(QStringLiteral("表_教师"), {"姓名"}, {"文本类型"});
        AdminExec(QStringLiteral("INSERT INTO 表_学生 (乡镇,学校,姓名) VALUES ('甲镇','一校','张三'),('甲镇','一校','李四')"));
        if (c.step == Restore)
            AdminExec(QStringLiteral("DELETE FROM tablename WHERE Name='表_学生'; INSERT INTO tablebak VALUES ('表_学生')"));
        Dialog d;
        if (c.step == Restore) {
            QTest::mouseClick(d.dialog->Button(CCreateTble::IDC_RESTORE), Qt::LeftButton);
            auto* restore = d.dialog->findChild<CRESTORENAMEDLG*>();
            ASSERT_NE(restore, nullptr);
            ASSERT_TRUE(platform::WaitForTasks());
            QTableWidget* list = restore->HiddenList();
            ASSERT_EQ(list->rowCount(), 1);
            const QRect cell = list->visualItemRect(list->item(0, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
            Arm(c.lost);
            QTest::mouseClick(restore->RestoreButton(), Qt::LeftButton);
            d.Wait();
        } else {
            d.Pick(QStringLiteral("表_学生"));
            Arm(c.lost);
            m_prompts.AnswerYes();
            d.Press(c.step == Drop ? CCreateTble::IDC_DROP : c.step == Empty ? CCreateTble::IDC_EMPTY : CCreateTble::IDC_HIDE);
        }
        EXPECT_EQ(Shown(), c.lost.messages);
        const QString rows = AdminScalar(QStringLiteral("SELECT COUNT(*) FROM 表_学生"));
        switch (c.step) {
        case Drop:
            EXPECT_EQ(ExistingTables(), QStringList({"表_教师", "表_教师info"}));
            EXPECT_EQ(Listed(), QStringList({"表_教师"}));
            break;
        case Empty:
            EXPECT_EQ(rows, QStringLiteral("0"));
            EXPECT_EQ(StoredTypes(QStringLiteral("表_学生")), QStringLiteral("非空"));
            EXPECT_EQ(Listed(), QStringList({"表_学生", "表_教师"}));
            break;
        case Hide:
            EXPECT_EQ(Listed(), QStringList({"表_教师"}));
            EXPECT_EQ(Hidden(), QStringList({"表_学生"}));
            EXPECT_EQ(rows, QStringLiteral("2"));
            break;
        case Restore:
            EXPECT_EQ(Listed(), QStringList({"表_教师", "表_学生"}));
            EXPECT_TRUE(Hidden().isEmpty());
            EXPECT_EQ(rows, QStringLiteral("2"));
            break;
        }
        EXPECT_EQ(d.ListItems(), Listed());
    }
}

// The answer to COMMIT is lost and the read-back of the lists breaks off too: the step does not
// guess. It says that it cannot tell (and the restore does not claim a rollback).
TEST_F(LostAnswer, HideAndRestoreThatCannotBeReadBackSaySo)
{
    for (const bool restoring : {false, true}) {
        SCOPED_TRACE(restoring ? "restore" : "hide");
        ClearTables();
        MakeTable(QStringLiteral("表_学生"), {"姓名"}, {"非空"});
        if (restoring)
            AdminExec(QStringLiteral("DELETE FROM tablename; INSERT INTO tablebak VALUES ('表_学生')"));
        Dialog d;
        CRESTORENAMEDLG* restore = nullptr;
        if (restoring) {
            QTest::mouseClick(d.dialog->Button(CCreateTble::IDC_RESTORE), Qt::LeftButton);
            restore = d.dialog->findChild<CRESTORENAMEDLG*>();
            ASSERT_NE(restore, nullptr);
            ASSERT_TRUE(platform::WaitForTasks());
            QTableWidget* list = restore->HiddenList();
            const QRect cell = list->visualItemRect(list->item(0, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
        } else {
            d.Pick(QStringLiteral("表_学生"));
        }
        Arm({Fault::AnswerLost, "COMMIT", {}});
        // The unit's own look at the table's stamp passes; the read-back's breaks off.
        m_proxy->CutBefore(FaultProxy::StartsWith(QStringLiteral("SELECT op,")), 1);
        if (restoring) {
            QTest::mouseClick(restore->RestoreButton(), Qt::LeftButton);
            d.Wait();
        } else {
            m_prompts.AnswerYes();
            d.Press(CCreateTble::IDC_HIDE);
        }
        QStringList expected{"*", restoring ? "与数据库的连接中断,无法确认表\"表_学生\"是否已恢复,请重新打开列表核对."
                                            : "与数据库的连接中断,无法确认表\"表_学生\"是否已隐藏,请重新打开列表核对."};
        if (!restoring)
            expected.prepend(QStringLiteral("是否要隐藏此表"));
        EXPECT_EQ(Shown(2), expected);
        // The step was done; the lists show it once the administrator looks again.
        EXPECT_EQ(Listed(), restoring ? QStringList({"表_学生"}) : QStringList());
        EXPECT_EQ(Hidden(), restoring ? QStringList() : QStringList({"表_学生"}));
    }
}
