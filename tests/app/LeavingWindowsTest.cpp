// Windows that read on a task can be left while the read waits; a window whose change is
// being written says so and stays until the change has ended.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "TableLock.h"
#include "admin/CCreateTble.h"
#include "admin/CRESTORENAMEDLG.h"
#include "notice/CNOTEPADDLG.h"
#include "notice/core/NoticeText.h"
#include "platform/TaskRunner.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using testsupport::AdminExec;
using testsupport::AdminScalar;

namespace {

// Prompt text expected each time a window is asked to close while its save or restore is still
// running. Prompt lists are compared exactly, so this must match the windows' own wording
// character for character.
const QString kWaitForSave = QStringLiteral("正在保存,请稍候.");

// Fixture for the three window tests. It refills the name, backup and notice tables with one row
// each. It holds a scripted prompter, so every message a window raises is recorded instead of
// shown.
class LeavingWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::TestDatabase();
        AdminExec(QStringLiteral(
            "DELETE FROM tablename; DELETE FROM tablebak; DELETE FROM note;"
            "INSERT INTO tablename VALUES ('表_学生'); INSERT INTO tablebak VALUES ('表_旧名单');"
            "INSERT INTO note VALUES ('旧通知')"));
        // Notice text read by an earlier test is dropped here, so a notice window starts from
        // nothing. The empty-text check on the closed notice window relies on this.
        notice::CachedNoticeText().clear();
    }

    // Counts statements of this database that are waiting for a table lock. A count other than "0"
    // means a window's task has reached the server and is blocked by the TableLock, so the window
    // is now mid-read.
    static bool SomeoneWaitsForALock()
    {
        return AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                          "WHERE DB=DATABASE() AND STATE LIKE 'Waiting for table%lock'")) !=
               QStringLiteral("0");
    }

    // Closes `window` with its close box while a read waits for `table`: it must be gone at
    // once. After the lock goes and the read has come back, nothing of it is shown.
    template <typename Window, typename Opened>
    void ClosesAtOnceDuringARead(const QString& table, Opened open)
    {
        // Declared outside the lock's scope. The blocked read is released only when the lock goes,
        // after the close, and the window object must still exist when that late result comes
        // back.
        std::unique_ptr<Window> window;
        {
            TableLock lock(table);
            window = open();
            // Closing before the read blocks would not test closing during a read. Up to ten
            // seconds are allowed for the read to reach the lock.
            ASSERT_TRUE(QTest::qWaitFor(SomeoneWaitsForALock, 10000));
            QElapsedTimer timer;
            timer.start();
            window->close();
            EXPECT_FALSE(window->isVisible());
            // Under one second counts as "at once": the close must not wait for the blocked read.
            EXPECT_LT(timer.elapsed(), 1000);
            // The lock is still held, which shows the close happened while the read could not
            // finish.
            EXPECT_TRUE(lock.Held());
        }
        // Leaving the block releases the lock. Waiting for every task lets the blocked read
        // complete and hand its result to the already closed window.
        ASSERT_TRUE(platform::WaitForTasks());
        // The late read must raise no prompt. If it does, the prompt texts joined with '|' become
        // the failure message.
        EXPECT_EQ(m_prompts.Count(), 0) << m_prompts.Texts().join(u'|').toStdString();
        // Kept in the fixture so each test can check that the closed window shows nothing of the
        // late read.
        m_window = std::move(window);
    }

    platform::ScriptedPrompter m_prompts;
    std::unique_ptr<QWidget> m_window;
};

TEST_F(LeavingWindows, NoticeClosesDuringAReadAndWaitsWithAMessageDuringASave)
{
    ClosesAtOnceDuringARead<notice::CNOTEPADDLG>(QStringLiteral("note"), [] {
        auto w = std::make_unique<notice::CNOTEPADDLG>(0);
        w->show();
        return w;
    });
    // The cast holds because the notice dialog made by the lambda was moved into m_window.
    auto* closed = static_cast<notice::CNOTEPADDLG*>(m_window.get());
    EXPECT_EQ(closed->TextBox()->toPlainText(), QString());  // the late read is not applied

    notice::CNOTEPADDLG dialog(0);
    dialog.show();
    // The opening read must finish before text is typed, otherwise its result could replace the
    // new text.
    ASSERT_TRUE(platform::WaitForTasks());
    dialog.TextBox()->setPlainText(QStringLiteral("新通知"));
    {
        TableLock lock(QStringLiteral("note"));
        // The save's write to the note table blocks on the lock held in this block.
        QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(SomeoneWaitsForALock, 10000));
        // Both the close box and Escape are refused while saving. Each attempt raises one wait
        // message, hence the two copies below.
        dialog.close();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(m_prompts.Texts(), QStringList({kWaitForSave, kWaitForSave}));
    }
    ASSERT_TRUE(platform::WaitForTasks());
    // Once the lock goes, the save ends and its success message follows the two wait messages.
    EXPECT_EQ(m_prompts.Texts(), QStringList({kWaitForSave, kWaitForSave, "更新成功!"}));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT GROUP_CONCAT(note) FROM note")), QStringLiteral("新通知"));
    // With the save over, closing works as usual.
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(LeavingWindows, RestoreListClosesDuringAReadAndWaitsWithAMessageDuringARestore)
{
    ClosesAtOnceDuringARead<admin::CRESTORENAMEDLG>(QStringLiteral("tablebak"), [] {
        auto w = std::make_unique<admin::CRESTORENAMEDLG>();
        w->show();
        return w;
    });
    EXPECT_EQ(static_cast<admin::CRESTORENAMEDLG*>(m_window.get())->HiddenList()->rowCount(), 0);

    admin::CRESTORENAMEDLG dialog;
    dialog.show();
    ASSERT_TRUE(platform::WaitForTasks());
    // One hidden name, the single row put into tablebak by SetUp.
    ASSERT_EQ(dialog.HiddenList()->rowCount(), 1);
    dialog.HiddenList()->item(0, 0)->setCheckState(Qt::Checked);
    {
        // A restore writes into tablename, so that table's lock is what holds the restore back.
        TableLock lock(QStringLiteral("tablename"));
        QTest::mouseClick(dialog.RestoreButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(SomeoneWaitsForALock, 10000));
        // Only the close box is tried here, so exactly one wait message is expected.
        dialog.close();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(m_prompts.Texts(), QStringList({kWaitForSave}));
    }
    ASSERT_TRUE(platform::WaitForTasks());
    // The restore's outcome text is not compared, only that one more prompt followed the wait
    // message.
    EXPECT_EQ(m_prompts.Count(), 2);   // and the restore's own outcome
    EXPECT_FALSE(dialog.isVisible());  // a tried restore closes the window
    // The checked backup name now appears in tablename exactly once.
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM tablename WHERE name='表_旧名单'")),
              QStringLiteral("1"));
}

TEST_F(LeavingWindows, TableDialogClosesDuringAReadWithoutApplyingIt)
{
    ClosesAtOnceDuringARead<admin::CCreateTble>(QStringLiteral("tablename"), [] {
        auto w = std::make_unique<admin::CCreateTble>(0);
        // Open() must succeed before the window is shown. The window's table list is then read
        // from tablename, which the test holds locked.
        EXPECT_TRUE(w->Open());
        w->show();
        return w;
    });
    // Closed during its read, the window's list stays empty after the read returns.
    EXPECT_EQ(static_cast<admin::CCreateTble*>(m_window.get())->TableList()->count(), 0);
}

}  // namespace
