#include <QApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "notice/CNOTEPADDLG.h"
#include "notice/core/NoticeText.h"
#include "platform/TaskRunner.h"
#include "support/FaultProxy.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using notice::CNOTEPADDLG;
using testsupport::AdminExec;
using testsupport::AdminScalar;

namespace {

// Types into `box`: ASCII as keys, other characters as an input method commits them.
void TypeText(QWidget* box, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f) {
            QTest::keyClick(box, char(c.unicode()));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(box, &commit);
        }
    }
}

class Notice : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::TestDatabase();
        AdminExec(QStringLiteral("DROP TABLE IF EXISTS note; CREATE TABLE note (note MEDIUMTEXT) DEFAULT CHARSET=gbk"));
        notice::CachedNoticeText().clear();
    }

    // The notice window of `role`, shown, with its read done.
    static std::unique_ptr<CNOTEPADDLG> Open(int role)
    {
        auto dialog = std::make_unique<CNOTEPADDLG>(role);
        dialog->show();
        EXPECT_TRUE(platform::WaitForTasks());
        return dialog;
    }

    static void Save(CNOTEPADDLG& dialog)
    {
        QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
        EXPECT_TRUE(platform::WaitForTasks());
    }

    static QString Rows() { return AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(note SEPARATOR '|') FROM note")); }

    platform::ScriptedPrompter m_prompts;
};

}  // namespace

// The county administrator reads, types and saves; quotes, backslashes and 乗 come back as typed
// and every row gets the text.
TEST_F(Notice, CountyAdministratorSavesTextExactlyIntoEveryRow)
{
    AdminExec(QStringLiteral("INSERT INTO note VALUES ('第一行'),('最后一行')"));
    auto dialog = Open(0);
    EXPECT_TRUE(dialog->SaveButton()->isVisible());
    EXPECT_EQ(dialog->TextBox()->toPlainText(), QStringLiteral("最后一行"));
    EXPECT_LT(dialog->TextBox()->geometry().bottom(), dialog->SaveButton()->geometry().top());
    EXPECT_EQ(dialog->TextBox()->font().pointSize(), 16);

    const QString text = QStringLiteral("填表说明: 姓名写'全名', 路径 C:\\表\\ \"引号\" 乗\n第二行");
    dialog->TextBox()->clear();
    TypeText(dialog->TextBox(), QStringLiteral("填表说明: 姓名写'全名', 路径 C:\\表\\ \"引号\" 乗"));
    QTest::keyClick(dialog->TextBox(), Qt::Key_Return);  // a new line, not the end of the window
    TypeText(dialog->TextBox(), QStringLiteral("第二行"));
    EXPECT_TRUE(dialog->isVisible());
    Save(*dialog);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"更新成功!"}));
    EXPECT_EQ(Rows(), text + u'|' + text);

    auto again = Open(0);
    EXPECT_EQ(again->TextBox()->toPlainText(), text);
}

TEST_F(Notice, OthersReadOnceAndKeepTheText)
{
    AdminExec(QStringLiteral("INSERT INTO note VALUES ('旧通知')"));
    for (int role : {1, 2}) {
        notice::CachedNoticeText().clear();
        AdminExec(QStringLiteral("UPDATE note SET note='旧通知'"));
        auto dialog = Open(role);
        EXPECT_FALSE(dialog->SaveButton()->isVisible());
        EXPECT_EQ(dialog->TextBox()->geometry(), dialog->rect());
        EXPECT_EQ(dialog->TextBox()->toPlainText(), QStringLiteral("旧通知"));
        TypeText(dialog->TextBox(), QStringLiteral("改动"));
        dialog.reset();  // their edits go with the window

        // The county administrator changes the text; the second opening does not read it.
        AdminExec(QStringLiteral("UPDATE note SET note='新通知'"));
        auto second = Open(role);
        EXPECT_EQ(second->TextBox()->toPlainText(), QStringLiteral("旧通知"));
        EXPECT_EQ(Rows(), QStringLiteral("新通知"));
    }
    // The county administrator always reads.
    EXPECT_EQ(Open(0)->TextBox()->toPlainText(), QStringLiteral("新通知"));
    EXPECT_EQ(notice::CachedNoticeText(), QStringLiteral("新通知"));
    EXPECT_TRUE(m_prompts.Texts().isEmpty());
}

TEST_F(Notice, EmptyTableAndRefusedStatements)
{
    // No row: nothing shown, a save changes nothing yet says it updated.
    auto dialog = Open(0);
    EXPECT_TRUE(dialog->TextBox()->toPlainText().isEmpty());
    TypeText(dialog->TextBox(), QStringLiteral("无处可存"));
    Save(*dialog);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"更新成功!"}));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM note")), QStringLiteral("0"));

    // A character without a GBK form is refused by name; the table keeps its text.
    AdminExec(QStringLiteral("INSERT INTO note VALUES ('原文')"));
    m_prompts.Clear();
    dialog->TextBox()->setPlainText(QStringLiteral("笑😀"));
    Save(*dialog);
    ASSERT_EQ(m_prompts.Count(), 1);
    EXPECT_TRUE(m_prompts.Texts().at(0).contains(QStringLiteral("😀")));
    EXPECT_EQ(Rows(), QStringLiteral("原文"));

    // The table is gone: the server's text on reading, an empty box.
    AdminExec(QStringLiteral("DROP TABLE note"));
    m_prompts.Clear();
    auto broken = Open(0);
    ASSERT_EQ(m_prompts.Count(), 1);
    EXPECT_TRUE(m_prompts.Texts().at(0).contains(QStringLiteral("note"))) << m_prompts.Texts().at(0).toStdString();
    EXPECT_TRUE(broken->TextBox()->toPlainText().isEmpty());
}

// The connection breaks at the save's COMMIT: the table holds the text once, as saved, and the
// message says what happened, also when no server answers any more.
TEST_F(Notice, SaveTellsTheTruthWhenTheConnectionBreaksAtCommit)
{
    AdminExec(QStringLiteral("INSERT INTO note VALUES ('旧通知')"));
    testsupport::FaultProxy proxy;
    testsupport::ProxiedSettings through(proxy);
    const QString text = QStringLiteral("新通知:'甲'");
    for (const testsupport::CommitBreak& c : testsupport::CommitBreaks()) {
        SCOPED_TRACE(c.what);
        AdminExec(QStringLiteral("UPDATE note SET note='旧通知'"));
        auto dialog = Open(0);
        dialog->TextBox()->setPlainText(text);
        m_prompts.Clear();
        testsupport::Arm(proxy, c, m_prompts);
        Save(*dialog);
        EXPECT_EQ(proxy.Armed(), 0);
        const QStringList texts = m_prompts.Texts();
        if (c.serverGone) {
            EXPECT_TRUE(testsupport::RetryThenMessage(texts, QStringLiteral("保存时数据库连接中断("),
                                                      QStringLiteral("),无法确认通知是否已保存,请重新打开通知核对.")));
        } else {
            EXPECT_EQ(texts, QStringList({"更新成功!"}));
        }
        EXPECT_EQ(Rows(), text);
    }
}

// Pictures of the notice as the county administrator and as a school see it, for a person to
// look at.
TEST_F(Notice, Pictures)
{
    AdminExec(QStringLiteral("INSERT INTO note VALUES ('一、各学校请于每月5日前上报数据。\\n二、身份证号码须为18位。')"));
    for (int role : {0, 2}) {
        auto dialog = Open(role);
        ASSERT_TRUE(dialog->grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/notice_%1.png").arg(role)));
    }
}
