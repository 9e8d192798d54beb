#include <QCoreApplication>
#include <QFile>
#include <QHostInfo>
#include <QThread>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

#include "platform/GbkText.h"
#include "support/ScriptedPrompter.h"
#include "platform/SingleInstanceGuard.h"
#include "platform/TaskRunner.h"
#include "platform/UiThread.h"

using namespace platform;

TEST(GbkText, RoundTripsAndNamesCharactersWithoutGbkForm)
{
    // 乗 is 81 5C: its second byte is a backslash.
    GbkBytes ok = EncodeGbk(QStringLiteral("乗a表_（一）"));
    ASSERT_TRUE(ok.ok);
    EXPECT_EQ(ok.bytes.left(2), QByteArray("\x81\x5C", 2));
    EXPECT_EQ(DecodeGbk(ok.bytes), QStringLiteral("乗a表_（一）"));

    GbkBytes bad = EncodeGbk(QStringLiteral("张三😀李"));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.badChar, QStringLiteral("😀"));
    EXPECT_EQ(bad.position, 2);

    GbkBytes won = EncodeGbk(QStringLiteral("ab₩"));  // won sign: no GBK form
    EXPECT_FALSE(won.ok);
    EXPECT_EQ(won.position, 2);
}

// The quick table reads every two-byte code as the full decoder does, or leaves it to it.
TEST(GbkText, QuickDecodingAgreesWithTheFullDecoder)
{
    int read = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const QByteArray bytes = QByteArray("a") + char(lead) + char(trail) + "1";
            char16_t out[4];
            const char16_t* end = DecodeGbkQuick(bytes, out);
            if (!end)
                continue;
            ++read;
            ASSERT_EQ(QStringView(out, end - out), DecodeGbk(bytes)) << std::hex << lead << ' ' << trail;
        }
    }
    EXPECT_GT(read, 21000);  // GBK's characters, with and without the private-use ones
    // Bytes that only the full decoder may read: a lone lead byte, 0x80, a trail out of range.
    for (const QByteArray& odd : {QByteArray("ab\xB1"), QByteArray("\x80"), QByteArray("\xB1\x7F"), QByteArray("\xFF")}) {
        char16_t out[4];
        EXPECT_EQ(DecodeGbkQuick(odd, out), nullptr) << odd.toHex().constData();
    }
}

TEST(TaskRunner, TaskRunsOffTheUiThreadAndSendsWorkBack)
{
    std::atomic<bool> taskOnUi{true};
    bool sentOnUi = false;
    bool done = false;
    StartTask(
        [&] {
            taskOnUi = IsUiThread();
            RunOnUiThread([&] { sentOnUi = IsUiThread(); });
        },
        [&] { done = IsUiThread(); });
    ASSERT_TRUE(WaitForTasks(10000));
    EXPECT_FALSE(taskOnUi.load());
    EXPECT_TRUE(sentOnUi);
    EXPECT_TRUE(done);
    EXPECT_EQ(RunningTaskCount(), 0);
}

TEST(TaskRunner, CancelReachesTheTaskThroughItsCopyOrThroughDrainAtExit)
{
    // The starter's copy of the token stops its task; the other tasks keep running.
    std::atomic<int> rounds{0};
    std::atomic<bool> stoppedEarly{false};
    bool doneRan = false;
    const CancelToken mine = StartTask(
        QStringLiteral("loop"),
        [&](const CancelToken& token) {
            while (!token.IsCancelled())
                QThread::msleep(1);
            stoppedEarly = true;
        },
        [&] { doneRan = true; });
    std::atomic<bool> otherCancelled{false};
    StartTask(QStringLiteral("other"), [&](const CancelToken& token) {
        while (!token.IsCancelled()) {
            ++rounds;
            QThread::msleep(1);
        }
        otherCancelled = true;
    });
    mine.Cancel();
    EXPECT_FALSE(WaitForTasks(200));  // the other one runs on
    EXPECT_TRUE(stoppedEarly.load());
    EXPECT_TRUE(doneRan);
    EXPECT_EQ(RunningTaskCount(), 1);

    // At exit no event loop runs: a task waiting on the UI thread is still served while the
    // rest are cancelled and waited for.
    bool served = false;
    StartTask([&] { RunOnUiThread([&] { served = true; }); });
    EXPECT_TRUE(DrainTasks(10000));
    EXPECT_TRUE(otherCancelled.load());
    EXPECT_TRUE(served);
    EXPECT_GT(rounds.load(), 0);
    EXPECT_EQ(RunningTaskCount(), 0);
}

TEST(ScriptedPrompter, AnswersFromScriptAndRecordsTextsFromAnyThread)
{
    ScriptedPrompter prompts;
    prompts.AnswerYes();
    std::atomic<int> answers{0};
    StartTask([&] {
        if (Prompts().AskYesNo("温馨提示", "第一", PromptIcon::Information))
            answers += 1;
        if (Prompts().AskYesNo("温馨提示", "第二", PromptIcon::Information))  // nothing scripted: No
            answers += 10;
        Prompts().ShowMessage("标题", "完成", PromptIcon::None);
    });
    ASSERT_TRUE(WaitForTasks());
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(prompts.Texts(), QStringList({"第一", "第二", "完成"}));
    EXPECT_EQ(prompts.Shown().at(0).caption, QStringLiteral("温馨提示"));
    EXPECT_EQ(prompts.Shown().at(2).kind, ShownPrompt::Message);
}

TEST(SingleInstanceGuard, SecondHolderIsRefusedAndDeadOwnerLapses)
{
    const QString name = QStringLiteral("tarnwell-test-%1").arg(QCoreApplication::applicationPid());
    {
        SingleInstanceGuard first(name);
        ASSERT_TRUE(first.TryAcquire());
        SingleInstanceGuard second(name);
        EXPECT_FALSE(second.TryAcquire());
    }
    // A lock left behind by a process that no longer exists does not count.
    SingleInstanceGuard probe(name);
    QFile stale(probe.LockPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray("4194000\ntarnwell\n") + QHostInfo::localHostName().toUtf8() + "\n");
    stale.close();
    SingleInstanceGuard after(name);
    EXPECT_TRUE(after.TryAcquire());
}
