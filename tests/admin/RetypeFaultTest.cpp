#include <gtest/gtest.h>

#include "TablesTestSupport.h"
#include "support/FaultProxy.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using admin::CCreateTble;
using namespace tablestest;

namespace {

// A fresh 表_学生 whose second column the administrator has just retyped as 年级 in `d`,
// with Yes ready for the question before the retype.
void RetypeGradeReady(Dialog& d, platform::ScriptedPrompter& prompts)
{
    d.Pick(QStringLiteral("表_学生"));
    d.ChooseInCell(2, 2, QStringLiteral("年级"));
    d.EndEdit();
    prompts.Clear();
    prompts.AnswerYes();
}

}  // namespace

// Retyping runs its statements as one multi-statement query. The connection breaks at its
// COMMIT: the rerun on a new connection has multi-statements too, the types are stored, and
// the message is the success it is.
TEST(RetypeFault, ARetypeCutAtItsCommitIsStoredAndSaidOnce)
{
    testsupport::FaultProxy proxy;
    testsupport::ProxiedSettings through(proxy);
    platform::ScriptedPrompter prompts;
    for (const bool answerLost : {false, true}) {
        SCOPED_TRACE(answerLost ? "COMMIT answer lost" : "cut before COMMIT");
        ClearTables();
        MakeTable(QStringLiteral("表_学生"), {"姓名", "年级"}, {"文本类型", "文本类型"});
        Dialog d;
        RetypeGradeReady(d, prompts);
        if (answerLost)
            proxy.LoseCommitAnswer();
        else
            proxy.CutBeforeCommit();
        d.Press(CCreateTble::IDC_RETYPE);
        EXPECT_EQ(proxy.Armed(), 0);
        EXPECT_EQ(prompts.Texts(), QStringList({"是否要修改此表属性", "修改成功成功."}));
        EXPECT_EQ(StoredTypes(QStringLiteral("表_学生")), QStringLiteral("文本类型|年级"));
    }
}

// The answer to its COMMIT is lost and no server answers afterwards: the types were stored, and
// the administrator is told that it cannot be said whether they were, not only the lost
// connection's text.
TEST(RetypeFault, ARetypeWhoseCommitCannotBeReadBackSaysSo)
{
    testsupport::FaultProxy proxy;
    testsupport::ProxiedSettings through(proxy);
    platform::ScriptedPrompter prompts;
    ClearTables();
    MakeTable(QStringLiteral("表_学生"), {"姓名", "年级"}, {"文本类型", "文本类型"});
    Dialog d;
    RetypeGradeReady(d, prompts);
    const testsupport::CommitBreak gone = testsupport::CommitBreaks().back();
    ASSERT_TRUE(gone.serverGone);
    testsupport::Arm(proxy, gone, prompts);
    d.Press(CCreateTble::IDC_RETYPE);
    const QStringList shown = prompts.Texts();
    ASSERT_GE(shown.size(), 3) << shown.join(u'|').toStdString();
    EXPECT_EQ(shown.first(), QStringLiteral("是否要修改此表属性"));
    EXPECT_EQ(shown.last(), QStringLiteral("与数据库的连接中断,无法确认表\"表_学生\"是否已修改,请重新打开列表核对."));
    EXPECT_FALSE(shown.contains(QStringLiteral("修改成功成功.")));
    EXPECT_EQ(StoredTypes(QStringLiteral("表_学生")), QStringLiteral("文本类型|年级"));
}
