#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "RegistryWorkbooks.h"
#include "grid/CGridCtrl.h"
#include "platform/TaskRunner.h"
#include "registry/ShoolDlgClass.h"
#include "db/UnitAccounts.h"
#include "registry/core/RegistryIndex.h"
#include "support/DeskAccounts.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using namespace registry;
using namespace registrytest;

namespace {

// Three people named 张三 in registry order, one of them with an X in the number; a blank row.
const QStringList kRegistry{"甲镇|东村|张三|44030419800101001X", "乙镇|西村|李四|440304198002020022",
                            "丙镇|南村|张三|440304198003030033", "|||", "丁镇|北村|Wang Wu|440304198004040044",
                            "甲镇|中村|张三|440304198005050055"};

class RegistryCompare : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::TestDatabase();
        SeedRegistry(kRegistry);
        m_prompts.Clear();
    }

    // The students pasted in as the user does: rows added from the grid's menu, then a paste.
    static void PasteStudents(ShoolDlgClass& dialog, const QStringList& lines)
    {
        CGridCtrl* grid = dialog.Grid();
        grid->AppendRows(int(lines.size()) + 1 - grid->Rows());
        ASSERT_TRUE(grid->PasteText(1, 1, lines.join(u'\n')));
    }

    static QStringList Row(CGridCtrl* grid, int r)
    {
        QStringList cells;
        for (int c = 1; c <= 6; ++c)
            cells << grid->CellText(r, c);
        return cells;
    }

    static void Compare(ShoolDlgClass& dialog)
    {
        QSignalSpy finished(&dialog, &ShoolDlgClass::ComparisonFinished);
        QTest::mouseClick(dialog.CompareButton(), Qt::LeftButton);
        EXPECT_FALSE(dialog.CompareButton()->isEnabled());
        ASSERT_TRUE(finished.wait(60000));
        ASSERT_TRUE(platform::WaitForTasks());
        EXPECT_TRUE(dialog.CompareButton()->isEnabled());
    }

    platform::ScriptedPrompter m_prompts;
};

}  // namespace

TEST_F(RegistryCompare, IndexMatchesAsTheRegistryReadsIgnoringCase)
{
    RegistryIndex index;
    for (const QString& row : kRegistry) {
        const QStringList f = row.split(u'|');
        index.Add(f[0], f[1], f[2], f[3]);
    }
    index.Finish();
    const struct {
        const char* name;
        const char* document;
        bool documentFound;
        int count;
        const char* addresses;
    } cases[] = {
        {"张三", "44030419800101001x", true, 3, " 1.甲镇东村 2.丙镇南村 3.甲镇中村"},
        {"李四", "440304198002020022", true, 1, " 1.乙镇西村"},
        {"wang wu", "", false, 1, " 1.丁镇北村"},
        {"王五", "440304198003030033", true, 0, ""},
        {"张", "44030419800101001", false, 0, ""},  // whole texts only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RegistryMatch m = index.Match(QString::fromUtf8(c.name), QString::fromUtf8(c.document));
        EXPECT_EQ(m.documentFound, c.documentFound);
        EXPECT_EQ(m.sameNameCount, c.count);
        EXPECT_EQ(m.addresses, QString::fromUtf8(c.addresses));
    }
}

// A registry large enough to make the index grow many times, with names and numbers that
// differ only in letter case, a name many people share and blanks: every student, looked up
// with and without the memo of earlier matches, gets what a plain pass over the registry in
// order gives.
TEST_F(RegistryCompare, IndexAgreesWithAPassOverTheRegistry)
{
    struct Person {
        QString town, village, name, document;
    };
    std::vector<Person> registry;
    RegistryIndex index;
    for (int i = 0; i < 6000; ++i) {
        Person p{QStringLiteral("镇%1").arg(i % 7), QStringLiteral("村%1").arg(i % 13),
                 i % 50 == 0 ? QString() : QStringLiteral("%1Li%2").arg(i % 3 ? "张" : "ZHANG").arg(i % 400),
                 i % 60 == 0 ? QString() : QStringLiteral("4403%1X").arg(i * 7)};
        index.Add(p.town, p.village, p.name, p.document);
        registry.push_back(p);
    }
    index.Finish();

    RegistryIndex::Memo memo;
    for (int s = 0; s < 900; ++s) {
        const QString name = s % 5 == 0 ? QStringLiteral("张li%1").arg(s % 450) : QStringLiteral("zhangLI%1").arg(s % 420);
        const QString document = QStringLiteral("4403%1%2").arg(s * 11).arg(s % 2 ? "x" : "X");
        RegistryMatch expected;
        for (const Person& p : registry) {
            if (!document.isEmpty() && p.document.compare(document, Qt::CaseInsensitive) == 0)
                expected.documentFound = true;
            if (!name.isEmpty() && p.name.compare(name, Qt::CaseInsensitive) == 0)
                expected.addresses += QStringLiteral(" %1.%2%3").arg(++expected.sameNameCount).arg(p.town, p.village);
        }
        for (RegistryIndex::Memo* m : {static_cast<RegistryIndex::Memo*>(nullptr), &memo}) {
            const RegistryMatch got = index.Match(name, document, m);
            ASSERT_EQ(got.documentFound, expected.documentFound) << s;
            ASSERT_EQ(got.sameNameCount, expected.sameNameCount) << s;
            ASSERT_EQ(got.addresses, expected.addresses) << s;
        }
    }
}

TEST_F(RegistryCompare, FillsTheGridAndKeepsTheRegistryForTheDialogsLife)
{
    ShoolDlgClass dialog;
    dialog.show();
    CGridCtrl* grid = dialog.Grid();
    EXPECT_EQ(grid->Rows(), 3);
    EXPECT_EQ(grid->CellText(0, 6), QStringLiteral("同姓名地址汇总"));
    PasteStudents(dialog, {"张三\t44030419800101001x", "\t440304198002020022", "王五\t440304198002020022",
                           "WANG WU\t", "赵六\t123"});
    Compare(dialog);
    EXPECT_EQ(m_prompts.Texts(), QStringList{"比较完成."});
    // The row without a name went first.
    ASSERT_EQ(grid->Rows(), 5);
    const QStringList expected[] = {
        {"张三", "44030419800101001x", "有", "有", "3", " 1.甲镇东村 2.丙镇南村 3.甲镇中村"},
        {"王五", "440304198002020022", "有", "", "0", ""},
        {"WANG WU", "", "", "有", "1", " 1.丁镇北村"},
        {"赵六", "123", "", "", "0", ""},
    };
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(Row(grid, r), expected[r - 1]) << r;
    dialog.resize(1300, 400);
    dialog.grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/registry_compare.png"));

    // A later import is not seen by this dialog: the second comparison uses what it read. A row
    // edited into a student the registry does not hold loses the marks of the first comparison.
    SeedRegistry({"戊镇|村|赵六|123"});
    grid->SetCellText(4, 2, QStringLiteral("456"));
    grid->SetCellText(1, 1, QStringLiteral("孙七"));
    grid->SetCellText(1, 2, QStringLiteral("440304199909090099"));
    Compare(dialog);
    EXPECT_EQ(dialog.RegistryLoads(), 1);
    EXPECT_EQ(Row(grid, 1), QStringList({"孙七", "440304199909090099", "", "", "0", ""}));
    for (int r = 2; r <= 3; ++r)
        EXPECT_EQ(Row(grid, r), expected[r - 1]) << r;
    EXPECT_EQ(Row(grid, 4), QStringList({"赵六", "456", "", "", "0", ""}));

    // A new dialog reads the registry afresh.
    ShoolDlgClass second;
    second.show();
    PasteStudents(second, {"赵六\t123"});
    Compare(second);
    EXPECT_EQ(Row(second.Grid(), 1), QStringList({"赵六", "123", "有", "有", "1", " 1.戊镇村"}));
}

// What the user does while the worker is held after its first row: each leaves the rows the
// worker had not reached untouched, and never writes a result into the wrong row.
TEST_F(RegistryCompare, StopCloseAndDeleteWhileRunning)
{
    enum Action { Stop, Close, DeleteSecondRow };
    for (const Action action : {Stop, Close, DeleteSecondRow}) {
        SCOPED_TRACE(int(action));
        m_prompts.Clear();
        ShoolDlgClass dialog;
        dialog.show();
        CGridCtrl* grid = dialog.Grid();
        PasteStudents(dialog, {"张三\t1", "李四\t2", "Wang Wu\t3", "赵六\t4"});
        QSemaphore reached, go;
        CompareOptions options;
        options.batchMilliseconds = 0;
        options.afterRow = [&](int index) {
            if (index == 0) {
                reached.release();
                go.acquire();
            }
        };
        dialog.SetCompareOptions(options);
        QSignalSpy finished(&dialog, &ShoolDlgClass::ComparisonFinished);
        QTest::mouseClick(dialog.CompareButton(), Qt::LeftButton);
        while (!reached.tryAcquire(1, 10))
            QCoreApplication::processEvents();
        switch (action) {
        case Stop:
            QTest::mouseClick(dialog.StopButton(), Qt::LeftButton);
            break;
        case Close:
            dialog.close();
            EXPECT_TRUE(dialog.isVisible());
            break;
        case DeleteSecondRow:
            grid->SelectBlock(2, 1, 2, 6, true, true);
            grid->DeleteSelectedRows();
            break;
        }
        go.release();
        ASSERT_TRUE(finished.wait(60000));
        ASSERT_TRUE(platform::WaitForTasks());
        EXPECT_EQ(m_prompts.Texts(), QStringList{"比较完成."});
        EXPECT_TRUE(dialog.CompareButton()->isEnabled());
        EXPECT_EQ(Row(grid, 1), QStringList({"张三", "1", "", "有", "3", " 1.甲镇东村 2.丙镇南村 3.甲镇中村"}));
        if (action == DeleteSecondRow) {
            ASSERT_EQ(grid->Rows(), 4);
            EXPECT_EQ(Row(grid, 2), QStringList({"Wang Wu", "3", "", "有", "1", " 1.丁镇北村"}));
            EXPECT_EQ(Row(grid, 3), QStringList({"赵六", "4", "", "", "0", ""}));
        } else {
            for (int r = 2; r <= 4; ++r)
                EXPECT_EQ(Row(grid, r).mid(2), QStringList({"", "", "", ""})) << r;
        }
        // Once idle, the first close request closes.
        dialog.close();
        EXPECT_FALSE(dialog.isVisible());
    }
}

// A school's desk on its own account may not read the registry: its comparison asks the
// server's look-up about the students it sends, in batches, and shows what the county's own
// comparison shows.
TEST_F(RegistryCompare, SchoolAsksTheServerAndSeesWhatTheCountySees)
{
    const QString base = testsupport::TestDatabase().database;
    testsupport::AdminExec(QStringLiteral(
        "DELETE FROM tows_account; DELETE FROM school_account;"
        "INSERT INTO tows_account VALUES ('zu','zu-pw');"
        "INSERT INTO school_account VALUES ('zu','vu','vu-pw')"));
    const testsupport::ScriptRun run = testsupport::RunUnitsScript();
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    testsupport::UseUnit(testsupport::SchoolAccount(QStringLiteral("zu"), QStringLiteral("vu")));
    db::SetUnitLogin({true, base});

    ShoolDlgClass dialog;
    dialog.show();
    // More students than one call carries; the ones of the other test in the middle.
    QStringList students;
    for (int i = 0; i < 700; ++i)
        students << QStringLiteral("学生%1\t%2").arg(i).arg(i);
    const int at = 600;
    students.insert(at, QStringLiteral("张三\t44030419800101001x"));
    students.insert(at + 1, QStringLiteral("WANG WU\t"));
    students.insert(at + 2, QStringLiteral("王五\t440304198002020022"));
    PasteStudents(dialog, students);
    Compare(dialog);
    db::SetUnitLogin({});
    EXPECT_EQ(m_prompts.Texts(), QStringList{"比较完成."});
    EXPECT_EQ(dialog.RegistryLoads(), 0);
    CGridCtrl* grid = dialog.Grid();
    EXPECT_EQ(Row(grid, at + 1), QStringList({"张三", "44030419800101001x", "有", "有", "3", " 1.甲镇东村 2.丙镇南村 3.甲镇中村"}));
    EXPECT_EQ(Row(grid, at + 2), QStringList({"WANG WU", "", "", "有", "1", " 1.丁镇北村"}));
    EXPECT_EQ(Row(grid, at + 3), QStringList({"王五", "440304198002020022", "有", "", "0", ""}));
    EXPECT_EQ(Row(grid, 1), QStringList({"学生0", "0", "", "", "0", ""}));
    EXPECT_EQ(Row(grid, 703), QStringList({"学生699", "699", "", "", "0", ""}));
}
