/*
 * Tests the account administration dialog end to end against the test database. They cover loading
 * the units a role may see, generating passwords, refusing invalid saves, asking before renames or
 * removals, and keeping other desks' concurrent changes. The fixture reseeds both account tables
 * before each test and drives the grid as a user would, through clicks, input-method text and
 * Enter, waiting for the dialog's tasks after each button. Prompts go to a scripted prompter whose
 * recorded texts and queued answers the tests read and set. Later tests break the save on purpose,
 * with held locks, killed connections, a fault proxy at COMMIT and a forced deadlock, and check
 * that the tables end either unchanged or saved exactly once.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "admin/CTownCLS.h"
#include "app/CTarnwellDlg.h"
#include "app/LoginCheck.h"
#include "app/RoleRules.h"
#include "app/UserRole.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "grid/CGridCtrl.h"
#include "platform/TaskRunner.h"
#include "support/FaultProxy.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"

using namespace admin;

namespace {

// The message a successful save shows.
const QString kDone = QStringLiteral("更新完成.");

class AccountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::TestDatabase();
        // Reseeds three townships and three schools, two of them under 'zu', so every test starts
        // from the same accounts.
        testsupport::AdminExec(QStringLiteral(
            "DELETE FROM tows_account; DELETE FROM school_account;"
            "INSERT INTO tows_account VALUES ('甲镇','jia-pw'),('乙镇','yi-pw'),('zu','zu-pw');"
            "INSERT INTO school_account VALUES "
            "('zu','一小','zu-1'),('zu','二小','zu-2'),('甲镇','甲小','jia-1')"));
    }

    // Opens the dialog as `role` with the main window's township `town` and waits for the load.
    std::unique_ptr<CTownCLS> Open(int role, const QString& town = QString())
    {
        m_town = town;
        // The dialog asks for the main window's township through this lambda, which reads `m_town`
        // when called.
        auto dialog = std::make_unique<CTownCLS>(role, [this] { return m_town; });
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // The dialog loads its units on a task; waiting lets the test read the loaded grid at
        // once.
        EXPECT_TRUE(platform::WaitForTasks());
        return dialog;
    }

    // Clicks the cell (unless it has the focus already), types `text` through the input method
    // and ends the edit with Enter.
    static void Type(CTownCLS& dialog, int row, int col, const QString& text)
    {
        CGridCtrl* grid = dialog.Grid();
        grid->setFocus();
        grid->EnsureCellVisible(row, col);
        if (grid->FocusCell() != CellPos{row, col})
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(row, col)->center());
        // An ASSERT in this void helper ends only the helper, not the calling test.
        ASSERT_EQ(grid->FocusCell(), (CellPos{row, col}));
        QInputMethodEvent typed;
        // The commit string opens the editor, which the next assertion requires; Return then
        // closes it so the text lands in the cell.
        typed.setCommitString(text);
        QCoreApplication::sendEvent(grid, &typed);
        ASSERT_NE(grid->Editor(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(grid->Editor(), nullptr);
    }

    static void Press(QPushButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        // Generate and Save run as tasks; the wait makes their prompts and table writes visible to
        // the next line.
        EXPECT_TRUE(platform::WaitForTasks());
    }

    // Every row of the account table, "town/name=password" or "name=password", sorted.
    static QStringList Table(const QString& table)
    {
        // A fresh session on each call, apart from the dialog's own connection, so it sees what
        // has been committed.
        db::Session session(testsupport::TestDatabase());
        EXPECT_TRUE(session.Open());
        const bool schools = table == QStringLiteral("school_account");
        db::Result r = session.Query(
            schools ? QStringLiteral("SELECT CONCAT(townsname,'/',account,'=',password) FROM school_account")
                    : QStringLiteral("SELECT CONCAT(account,'=',password) FROM tows_account"));
        QStringList rows;
        while (r.Next())
            rows << r.Value(0);
        // Sorted so that comparisons ignore the server's row order.
        rows.sort();
        return rows;
    }

    static QStringList Column(CTownCLS& dialog, int col)
    {
        QStringList texts;
        // Starts at grid row 1, because row 0 holds the column headings.
        for (int r = 1; r < dialog.Grid()->Rows(); ++r)
            texts << dialog.Grid()->CellText(r, col);
        return texts;
    }

    platform::ScriptedPrompter m_prompts;
    QString m_town;
    // Keeps the connection settings while a case points them at a dead port.
    db::ConnectionSettings m_saved;
};

// A source of the given numbers, in turn.
NumberSource Numbers(QList<quint32> numbers)
{
    // Shared so that every copy of the returned function draws from one queue. Once the queue is
    // empty it returns 0, so {3,14,15} gives 3, 14, 15, 0, 0 and so on.
    auto left = std::make_shared<QList<quint32>>(std::move(numbers));
    return [left] { return left->isEmpty() ? 0u : left->takeFirst(); };
}

}  // namespace

TEST_F(AccountsTest, OpensWithTheUnitsInScopeAndTheGridLayout)
{
    // The county sees the townships, in a default grid of 100 rows whose row 0 holds the headings
    // and whose row labels run up to 99.
    auto county = Open(app::RoleCounty);
    CGridCtrl* grid = county->Grid();
    EXPECT_EQ(county->windowTitle(), QStringLiteral("用户管理"));
    EXPECT_EQ(grid->Rows(), 100);
    EXPECT_EQ(grid->Columns(), 3);
    EXPECT_EQ(grid->CellText(0, 1), QStringLiteral("单位名称"));
    EXPECT_EQ(grid->CellText(0, 2), QStringLiteral("密码"));
    EXPECT_EQ(grid->CellText(99, 0), QStringLiteral("99"));
    EXPECT_EQ(grid->RowHeightAt(50), 25);
    QStringList loaded = county->LoadedNames();
    loaded.sort();
    EXPECT_EQ(loaded, QStringList({QStringLiteral("zu"), QStringLiteral("乙镇"), QStringLiteral("甲镇")}));

    // A township sees only its own schools; 甲小 under 甲镇 is absent.
    auto township = Open(app::RoleTownship, QStringLiteral("zu"));
    loaded = township->LoadedNames();
    loaded.sort();
    EXPECT_EQ(loaded, QStringList({QStringLiteral("一小"), QStringLiteral("二小")}));
    // A unit's grid row is its loaded index plus one.
    const int row = static_cast<int>(township->LoadedNames().indexOf(QStringLiteral("二小"))) + 1;
    EXPECT_EQ(township->Grid()->CellText(row, 1), QStringLiteral("二小"));
    EXPECT_EQ(township->Grid()->CellText(row, 2), QStringLiteral("zu-2"));
    EXPECT_EQ(m_prompts.Count(), 0);
}

TEST_F(AccountsTest, GeneratedPasswordsFillEmptyCellsUniquelyAndUnnamedRowsGo)
{
    // Emptied so that the grid holds only what the cases type.
    testsupport::AdminExec(QStringLiteral("DELETE FROM tows_account; DELETE FROM school_account"));
    struct Case {
        int role;
        QString town;
        QList<quint32> numbers;
        QStringList passwords;
    } cases[] = {
        // The township's initials, then two groups of five characters without look-alikes; a
        // repeat of a password in the grid, whatever its letter case, is drawn again.
        {app::RoleTownship,
         QStringLiteral("城关"),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
          20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
         {QStringLiteral("cg-mnpqr-stuvw"), QStringLiteral("CG-ABCDE-FGHJK"), QStringLiteral("cg-xyz23-45678")}},
        // "洣" reads as "米"; a number that would favour some characters is drawn again.
        {app::RoleTownship,
         QStringLiteral("洣水"),
         {0xFFFFFFFFu, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {QStringLiteral("ms-99999-99999"), QStringLiteral("CG-ABCDE-FGHJK"), QStringLiteral("ms-bbbbb-bbbbb")}},
        {app::RoleCounty,
         QString(),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         {QStringLiteral("abcde-fghjk"), QStringLiteral("CG-ABCDE-FGHJK"), QStringLiteral("mnpqr-stuvw")}},
    };
    // The characters are a–z without i, l and o, then 2–9: 31 of them, indexed from 0. In the
    // first case 0–9 give "abcde-fghjk", which repeats row 3's password apart from case, so it is
    // drawn again: 10–19 give row 1 "mnpqr-stuvw", and 20–29 give row 6 "xyz23-45678". In the
    // second case 0xFFFFFFFF is drawn again, ten 30s give "99999-99999" and ten 1s give
    // "bbbbb-bbbbb".
    for (const Case& c : cases) {
        auto dialog = Open(c.role, c.town);
        dialog->SetNumberSource(Numbers(c.numbers));
        // Names in rows 1, 3 and 6; row 3 has a password already, row 5 one without a name.
        Type(*dialog, 1, 1, QStringLiteral("一单位"));
        Type(*dialog, 3, 1, QStringLiteral("三单位"));
        Type(*dialog, 3, 2, QStringLiteral("CG-ABCDE-FGHJK"));
        Type(*dialog, 5, 2, QStringLiteral("orphan"));
        Type(*dialog, 6, 1, QStringLiteral("六单位"));
        Press(dialog->GenerateButton());

        const std::string what = c.town.toStdString();
        // Four rows are the headings plus the three named rows. Row 5's password without a name is
        // dropped, and column 0 keeps the labels 1, 3 and 6.
        EXPECT_EQ(dialog->Grid()->Rows(), 4) << what;
        EXPECT_EQ(Column(*dialog, 0),
                  QStringList({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("6")}))
            << what;
        EXPECT_EQ(Column(*dialog, 1),
                  QStringList({QStringLiteral("一单位"), QStringLiteral("三单位"), QStringLiteral("六单位")}))
            << what;
        EXPECT_EQ(Column(*dialog, 2), c.passwords) << what;
    }
    EXPECT_EQ(m_prompts.Count(), 0);

    // From the system's source: ten characters of 31 (49 bits), none that reads like another.
    const QRegularExpression shape(QStringLiteral("^[a-hjkmnp-z2-9]{5}-[a-hjkmnp-z2-9]{5}$"));
    QSet<QString> made;
    // 31^10 is about 8.2e14, so 2000 draws repeat by chance with a probability near 2.4e-9.
    for (int i = 0; i < 2000; ++i) {
        const QString p = MakePassword(false, QString(), SystemNumbers());
        EXPECT_TRUE(shape.match(p).hasMatch()) << p.toStdString();
        made.insert(p);
    }
    EXPECT_EQ(made.size(), 2000);
}

TEST_F(AccountsTest, SaveIsRefusedForRepeatedOrMissingPasswords)
{
    struct Case {
        const char* what;
        std::function<void(AccountsTest&, CTownCLS&)> edit;
        QString message;
    } cases[] = {
        {"three equal passwords",
         [](AccountsTest&, CTownCLS& d) {
             for (int r = 1; r <= 3; ++r)
                 Type(d, r, 2, QStringLiteral("same"));
         },
         QStringLiteral("1行 2行密码重复\r\n1行 3行密码重复\r\n2行 3行密码重复\r\n")},
        // Compared exactly: letter case makes them differ for this check.
        {"a cleared password",
         [](AccountsTest&, CTownCLS& d) {
             d.Grid()->setFocus();
             d.Grid()->SetFocusCellAt(2, 2);
             d.Grid()->SelectBlock(2, 2, 2, 2, true, true);
             QTest::keyClick(d.Grid(), Qt::Key_Delete);
             // Row 2's password is cleared with Delete, and row 4 gets a name only.
             Type(d, 4, 1, QStringLiteral("新镇"));
         },
         QStringLiteral("2行 %1 没有密码\r\n4行 新镇 没有密码\r\n")},
    };
    const QStringList before = Table(QStringLiteral("tows_account"));
    for (const Case& c : cases) {
        auto dialog = Open(app::RoleCounty);
        // Row 2's name, read before the edit, fills %1 in the expected message.
        const QString second = dialog->Grid()->CellText(2, 1);
        c.edit(*this, *dialog);
        // Cleared after the edits, so only the save's prompts are compared.
        m_prompts.Clear();
        Press(dialog->SaveButton());
        EXPECT_EQ(m_prompts.Texts(),
                  QStringList{c.message.contains(QStringLiteral("%1")) ? c.message.arg(second) : c.message})
            << c.what;
        // A refused save writes nothing.
        EXPECT_EQ(Table(QStringLiteral("tows_account")), before) << c.what;
    }
}

TEST_F(AccountsTest, RenameAsksFirstAndOnlyYesSaves)
{
    auto dialog = Open(app::RoleCounty);
    const int row = static_cast<int>(dialog->LoadedNames().indexOf(QStringLiteral("乙镇"))) + 1;
    Type(*dialog, row, 1, QStringLiteral("丙镇"));
    const QStringList before = Table(QStringLiteral("tows_account"));

    // The rename is asked about first, and No leaves the table as it was.
    m_prompts.AnswerNo();
    Press(dialog->SaveButton());
    ASSERT_EQ(m_prompts.Count(), 1);
    const platform::ShownPrompt asked = m_prompts.Shown().at(0);
    EXPECT_EQ(asked.kind, platform::ShownPrompt::Question);
    EXPECT_EQ(asked.caption, QStringLiteral("小心提示"));
    EXPECT_EQ(asked.icon, platform::PromptIcon::Information);
    EXPECT_EQ(
        asked.text,
        QStringLiteral("单位名称: 乙镇 发生变更或删除,其已报数据将会消失,点\"是\"继续/\"否\"取消操作。"));
    EXPECT_EQ(Table(QStringLiteral("tows_account")), before);

    m_prompts.Clear();
    m_prompts.AnswerYes();
    Press(dialog->SaveButton());
    // Index 0 is the same question again, answered Yes; index 1 is the result.
    EXPECT_EQ(m_prompts.Texts().value(1), kDone);
    // The renamed unit keeps its password.
    EXPECT_EQ(Table(QStringLiteral("tows_account")),
              QStringList(
                  {QStringLiteral("zu=zu-pw"), QStringLiteral("丙镇=yi-pw"), QStringLiteral("甲镇=jia-pw")}));
}

TEST_F(AccountsTest, CountyAndTownshipSaveOnlyWhatTheyChanged)
{
    auto township = Open(app::RoleTownship, QStringLiteral("zu"));
    // The township adds 三小 and changes 一小's password; 二小 and 甲镇's school stay as they were.
    Type(*township, 3, 1, QStringLiteral("三小"));
    Type(*township, 3, 2, QStringLiteral("zu-3"));
    const int first = static_cast<int>(township->LoadedNames().indexOf(QStringLiteral("一小"))) + 1;
    Type(*township, first, 2, QStringLiteral("zu-1new"));
    Press(township->SaveButton());
    EXPECT_EQ(m_prompts.Texts(), QStringList{kDone});
    QStringList expected = {QStringLiteral("zu/一小=zu-1new"), QStringLiteral("zu/三小=zu-3"),
                            QStringLiteral("zu/二小=zu-2"), QStringLiteral("甲镇/甲小=jia-1")};
    expected.sort();
    EXPECT_EQ(Table(QStringLiteral("school_account")), expected);
    // A township save touches no township account.
    EXPECT_EQ(Table(QStringLiteral("tows_account")).size(), 3);

    // A unit another desk added since the dialog loaded stays: the save changes only what
    // this administrator changed.
    m_prompts.Clear();
    auto county = Open(app::RoleCounty);
    // Inserted after the county dialog loaded, so the grid does not show 丁镇.
    testsupport::AdminExec(QStringLiteral("INSERT INTO tows_account VALUES ('丁镇','ding-pw')"));
    const int row = static_cast<int>(county->LoadedNames().indexOf(QStringLiteral("zu"))) + 1;
    Type(*county, row, 2, QStringLiteral("zu-new"));
    Press(county->SaveButton());
    EXPECT_EQ(m_prompts.Texts(), QStringList{kDone});
    EXPECT_EQ(Table(QStringLiteral("tows_account")),
              QStringList({QStringLiteral("zu=zu-new"), QStringLiteral("丁镇=ding-pw"), QStringLiteral("乙镇=yi-pw"),
                           QStringLiteral("甲镇=jia-pw")}));
    EXPECT_EQ(Table(QStringLiteral("school_account")).size(), 4);
}

// Another desk changed and added units after this dialog loaded: the question names only the
// units this save takes away as the database holds them now, and a unit another desk changed is
// kept, named, and asked about.
TEST_F(AccountsTest, AnotherDesksChangesSinceTheLoadAreKeptAndNamed)
{
    for (const bool go : {false, true}) {
        SCOPED_TRACE(go ? "yes" : "no");
        // SetUp runs again, so the second pass starts from the seed rather than from the first
        // pass's outcome.
        SetUp();
        auto dialog = Open(app::RoleCounty);
        testsupport::AdminExec(QStringLiteral(
            "UPDATE tows_account SET password='yi-other' WHERE account='乙镇';"
            "INSERT INTO tows_account VALUES ('戊镇','wu-pw')"));
        const QStringList before = Table(QStringLiteral("tows_account"));
        const int yi = static_cast<int>(dialog->LoadedNames().indexOf(QStringLiteral("乙镇"))) + 1;
        const int jia = static_cast<int>(dialog->LoadedNames().indexOf(QStringLiteral("甲镇"))) + 1;
        Type(*dialog, yi, 2, QStringLiteral("yi-mine"));
        dialog->Grid()->setFocus();
        dialog->Grid()->SetFocusCellAt(jia, 1);
        // Both cells of 甲镇's row are cleared, which makes it a removal.
        dialog->Grid()->SelectBlock(jia, 1, jia, 2, true, true);
        QTest::keyClick(dialog->Grid(), Qt::Key_Delete);
        Type(*dialog, 5, 1, QStringLiteral("己镇"));
        Type(*dialog, 5, 2, QStringLiteral("ji-pw"));
        m_prompts.Clear();
        // The first answer is for the removal question about 甲镇, the second for the conflict on
        // 乙镇.
        m_prompts.AnswerYes();
        go ? m_prompts.AnswerYes() : m_prompts.AnswerNo();
        Press(dialog->SaveButton());

        QStringList expected = {
            ChangedUnitsQuestion({QStringLiteral("甲镇")}),
            ConflictQuestion({QStringLiteral("乙镇")}),
        };
        // With Yes, the save goes on without its change to 乙镇 and says so before the done message.
        if (go)
            expected << QStringLiteral("单位: 乙镇 已被其他用户修改,未保存此窗口对它们的修改,请重新打开用户管理核对.") << kDone;
        EXPECT_EQ(m_prompts.Texts(), expected);
        // 戊镇, added by the other desk and never shown in the grid, is kept. 甲镇 is gone, and 乙镇
        // keeps the other desk's password.
        if (go)
            EXPECT_EQ(Table(QStringLiteral("tows_account")),
                      QStringList({QStringLiteral("zu=zu-pw"), QStringLiteral("乙镇=yi-other"),
                                   QStringLiteral("己镇=ji-pw"), QStringLiteral("戊镇=wu-pw")}));
        else
            EXPECT_EQ(Table(QStringLiteral("tows_account")), before);
    }
}

// What a save plans from the grid, and how each change reads against the database at save time
// (a rerun after a lost answer meets its own change as done, another desk's as a conflict).
TEST(AccountChanges, PlannedFromTheGridAndCheckedAgainstTheDatabase)
{
    const QList<AccountRow> loaded = {{QStringLiteral("甲"), QStringLiteral("p1")},
                                      {QStringLiteral("乙"), QStringLiteral("p2")},
                                      {QStringLiteral("丙"), QStringLiteral("p3")},
                                      {QStringLiteral("丁"), QStringLiteral("p4")}};
    // 甲 renamed (password kept), 乙 new password, 丙 removed, 丁 untouched, 戊 added; a row
    // without a password counts for nothing.
    const QList<AccountRow> grid = {{QStringLiteral("甲甲"), QStringLiteral("p1")},
                                    {QStringLiteral("乙"), QStringLiteral("p2new")},
                                    {QStringLiteral("丁"), QStringLiteral("p4")},
                                    {QStringLiteral("戊"), QStringLiteral("p5")},
                                    {QStringLiteral("己"), QString()}};
    // The plan here reads removal, rename, new password, addition, with each kind's enum value
    // before its label. 丁 is unchanged and 己 has no password, so neither appears.
    const QList<AccountChange> changes = PlanChanges(loaded, grid);
    QStringList planned;
    for (const AccountChange& c : changes)
        planned << QStringLiteral("%1:%2").arg(int(c.kind)).arg(ChangeLabel(c));
    EXPECT_EQ(planned, QStringList({QStringLiteral("3:丙"), QStringLiteral("1:甲->甲甲"), QStringLiteral("2:乙"),
                                    QStringLiteral("0:戊")}));

    struct Case {
        const char* what;
        QList<AccountRow> current;
        QList<ChangeState> states;  // for 丙, 甲->甲甲, 乙, 戊
    } cases[] = {
        {"as loaded", loaded, {ChangeState::Due, ChangeState::Due, ChangeState::Due, ChangeState::Due}},
        {"all done by a run whose answer was lost",
         {{QStringLiteral("甲甲"), QStringLiteral("p1")}, {QStringLiteral("乙"), QStringLiteral("p2new")},
          {QStringLiteral("丁"), QStringLiteral("p4")}, {QStringLiteral("戊"), QStringLiteral("p5")}},
         {ChangeState::Done, ChangeState::Done, ChangeState::Done, ChangeState::Done}},
        {"another desk changed every one",
         {{QStringLiteral("甲"), QStringLiteral("x1")}, {QStringLiteral("乙"), QStringLiteral("x2")},
          {QStringLiteral("丙"), QStringLiteral("x3")}, {QStringLiteral("戊"), QStringLiteral("x5")}},
         {ChangeState::Conflict, ChangeState::Conflict, ChangeState::Conflict, ChangeState::Conflict}},
        {"another desk took the new name and removed 乙",
         {{QStringLiteral("甲"), QStringLiteral("p1")}, {QStringLiteral("甲甲"), QStringLiteral("x")},
          {QStringLiteral("丙"), QStringLiteral("p3")}},
         {ChangeState::Due, ChangeState::Conflict, ChangeState::Conflict, ChangeState::Due}},
    };
    // In the last case 丙 is still as loaded (Due), 甲甲 is taken by another row (Conflict), 乙 is
    // gone (Conflict), and 戊 is still absent (Due).
    for (const Case& c : cases)
        for (int i = 0; i < changes.size(); ++i)
            EXPECT_EQ(CheckChange(changes.at(i), c.current), c.states.at(i)) << c.what << " " << i;
}

TEST_F(AccountsTest, DuplicateKeyRollsBackWithTheRewrittenMessage)
{
    struct Case {
        const char* what;
        int row;
        QString name;
        QString password;
        QString message;
    } cases[] = {
        // Refused in the grid: the save changes units by name.
        {"a name twice", 4, QStringLiteral("甲镇"), QStringLiteral("other-pw"),
         QStringLiteral("%1行 4行单位名称重复\r\n")},
        // The grid's check compares exactly; the server's key ignores letter case.
        {"a password in another case", 4, QStringLiteral("丁镇"), QStringLiteral("JIA-PW"),
         QStringLiteral(" 'JIA-PW' 与其它单位重复,此次操作失败!")},
    };
    const QStringList before = Table(QStringLiteral("tows_account"));
    for (const Case& c : cases) {
        auto dialog = Open(app::RoleCounty);
        Type(*dialog, c.row, 1, c.name);
        Type(*dialog, c.row, 2, c.password);
        m_prompts.Clear();
        Press(dialog->SaveButton());
        // %1 is the grid row of the loaded 甲镇, its index plus one.
        const QString message = c.message.contains(QStringLiteral("%1"))
                                    ? c.message.arg(dialog->LoadedNames().indexOf(c.name) + 1)
                                    : c.message;
        EXPECT_EQ(m_prompts.Texts(), QStringList{message}) << c.what;
        // The table stays as it was whether the grid or the server refused.
        EXPECT_EQ(Table(QStringLiteral("tows_account")), before) << c.what;
    }

    // A school's password may not repeat another township's school's either.
    auto township = Open(app::RoleTownship, QStringLiteral("zu"));
    // jia-1 is the password of 甲小, a school of another township.
    Type(*township, 3, 1, QStringLiteral("三小"));
    Type(*township, 3, 2, QStringLiteral("jia-1"));
    m_prompts.Clear();
    const QStringList schools = Table(QStringLiteral("school_account"));
    Press(township->SaveButton());
    EXPECT_EQ(m_prompts.Texts(), QStringList{QStringLiteral(" 'jia-1' 与其它单位重复,此次操作失败!")});
    EXPECT_EQ(Table(QStringLiteral("school_account")), schools);
}

TEST_F(AccountsTest, HundredFiftyUnitsLoadShowAndSaveIntact)
{
    QString insert = QStringLiteral("DELETE FROM tows_account; INSERT INTO tows_account VALUES ");
    // Builds one INSERT of 150 units, from 镇1/pw1 to 镇150/pw150.
    for (int i = 1; i <= 150; ++i)
        insert += QStringLiteral("%1('镇%2','pw%2')").arg(i > 1 ? QStringLiteral(",") : QString()).arg(i);
    testsupport::AdminExec(insert);
    const QStringList before = Table(QStringLiteral("tows_account"));
    ASSERT_EQ(before.size(), 150);

    auto dialog = Open(app::RoleCounty);
    CGridCtrl* grid = dialog->Grid();
    // More than 151 rows means the grid grew past its default 100 and left a free row after the
    // last unit.
    ASSERT_GT(grid->Rows(), 151);
    EXPECT_EQ(grid->CellText(150, 0), QStringLiteral("150"));
    grid->EnsureCellVisible(150, 1);
    EXPECT_TRUE(grid->IsCellVisible(150, 1));
    // Room to add units below the loaded ones.
    Type(*dialog, 151, 1, QStringLiteral("新镇"));
    Type(*dialog, 151, 2, QStringLiteral("new-pw"));
    Press(dialog->SaveButton());
    EXPECT_EQ(m_prompts.Texts(), QStringList{kDone});
    QStringList expected = before;
    expected << QStringLiteral("新镇=new-pw");
    expected.sort();
    EXPECT_EQ(Table(QStringLiteral("tows_account")), expected);
}

TEST_F(AccountsTest, NewPasswordWorksAtTheNextLoginAndTheOldOneNoLonger)
{
    auto dialog = Open(app::RoleTownship, QStringLiteral("zu"));
    const int row = static_cast<int>(dialog->LoadedNames().indexOf(QStringLiteral("二小"))) + 1;
    // Prefix "zu-", then 3→d, 14→r, 15→s and the zeros→a, giving "zu-drsaa-aaaaa".
    dialog->SetNumberSource(Numbers({3, 14, 15}));  // then zeros
    dialog->Grid()->setFocus();
    dialog->Grid()->SetFocusCellAt(row, 2);
    dialog->Grid()->SelectBlock(row, 2, row, 2, true, true);
    // Clearing the cell is what lets Generate fill it.
    QTest::keyClick(dialog->Grid(), Qt::Key_Delete);
    Press(dialog->GenerateButton());
    EXPECT_EQ(dialog->Grid()->CellText(row, 2), QStringLiteral("zu-drsaa-aaaaa"));
    Press(dialog->SaveButton());
    EXPECT_EQ(m_prompts.Texts(), QStringList{kDone});

    const app::LoginOutcome accepted =
        app::CheckLogin(app::RoleSchool, QStringLiteral("zu-drsaa-aaaaa"), db::Settings());
    EXPECT_EQ(accepted.kind, app::LoginOutcome::Accepted);
    EXPECT_EQ(accepted.unit.town, QStringLiteral("zu"));
    EXPECT_EQ(accepted.unit.school, QStringLiteral("二小"));
    EXPECT_EQ(app::CheckLogin(app::RoleSchool, QStringLiteral("zu-2"), db::Settings()).kind,
              app::LoginOutcome::WrongPassword);
}

TEST_F(AccountsTest, SaveAfterAFailedLoadChangesNothing)
{
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        QStringList loadPrompts;
    } cases[] = {
        {"the statement fails",
         [] { testsupport::AdminExec(QStringLiteral("RENAME TABLE school_account TO school_account_away")); },
         [] { testsupport::AdminExec(QStringLiteral("RENAME TABLE school_account_away TO school_account")); },
         {QStringLiteral("操作失败.")}},
        {"no connection, retry declined",
         [this] {
             // Saves the global settings, points them at port 1 so that connecting fails, and
             // queues a No for the retry question.
             m_saved = db::Settings();
             db::Settings().port = 1;
             m_prompts.AnswerNo();
         },
         [this] { db::Settings() = m_saved; },
         {db::ConnectRetryText()}},
    };
    const QStringList before = Table(QStringLiteral("school_account"));
    for (const Case& c : cases) {
        m_prompts.Clear();
        c.breakIt();
        auto dialog = Open(app::RoleTownship, QStringLiteral("zu"));
        // Mended before the save, so the refusal below follows from the failed load and not from a
        // dead connection.
        c.mendIt();
        EXPECT_EQ(m_prompts.Texts(), c.loadPrompts) << c.what;
        EXPECT_FALSE(dialog->Loaded()) << c.what;
        EXPECT_TRUE(dialog->LoadedNames().isEmpty()) << c.what;
        Type(*dialog, 1, 1, QStringLiteral("新校"));
        Type(*dialog, 1, 2, QStringLiteral("new-pw"));
        m_prompts.Clear();
        Press(dialog->SaveButton());
        EXPECT_EQ(m_prompts.Texts(), QStringList{NotLoadedText()}) << c.what;
        EXPECT_EQ(Table(QStringLiteral("school_account")), before) << c.what;
    }
}

TEST_F(AccountsTest, KilledConnectionDuringTheSaveRollsBackEvenAfterTheDialogClosed)
{
    auto dialog = Open(app::RoleCounty);
    Type(*dialog, 4, 1, QStringLiteral("丁镇"));
    Type(*dialog, 4, 2, QStringLiteral("ding-pw"));
    const QStringList before = Table(QStringLiteral("tows_account"));

    // Another session holds a row, so the save waits in its locking read.
    db::Session blocker(testsupport::TestDatabase());
    ASSERT_TRUE(blocker.Open());
    // With autocommit off, the UPDATE's row lock is held until the Rollback at the end.
    ASSERT_TRUE(blocker.SetAutocommit(false));
    ASSERT_TRUE(
        blocker.Execute(QStringLiteral("UPDATE tows_account SET password='held' WHERE account='甲镇'")));

    QTest::mouseClick(dialog->SaveButton(), Qt::LeftButton);
    // The button stays disabled while the save's task runs.
    EXPECT_FALSE(dialog->SaveButton()->isEnabled());
    QString id;
    // Polls for up to 500 × 20 ms, 10 s, until the save's locking read appears in the process
    // list.
    for (int i = 0; i < 500 && id.isEmpty(); ++i) {
        QTest::qWait(20);
        id = testsupport::AdminScalar(QStringLiteral(
            "SELECT ID FROM information_schema.PROCESSLIST WHERE DB=DATABASE() AND INFO LIKE 'SELECT account,password FROM `tows_account` FOR UPDATE%'"));
    }
    ASSERT_FALSE(id.isEmpty());
    // The dialog is closed and destroyed while the task still runs; what follows checks that the
    // task still rolls back.
    dialog->close();
    dialog.reset();
    // A lost connection is retried on a new one: every run is killed in its read, until the
    // save gives up.
    int kills = 0;
    // Runs for up to 1500 × 20 ms, 30 s, while the task lasts, killing each new run of the read in
    // turn.
    for (int i = 0; i < 1500 && platform::RunningTaskCount() > 0; ++i) {
        if (!id.isEmpty()) {
            testsupport::AdminScalar(QStringLiteral("KILL %1").arg(id));  // may have gone already
            ++kills;
        }
        QTest::qWait(20);
        // Threads already killed are left out, so the same run is not killed and counted again.
        id = testsupport::AdminScalar(
            QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB=DATABASE() AND INFO LIKE "
                           "'SELECT account,password FROM `tows_account` FOR UPDATE%' AND COMMAND <> 'Killed'"));
    }
    // More than one kill shows the save ran again on a new connection.
    EXPECT_GT(kills, 1);
    EXPECT_TRUE(platform::WaitForTasks());
    // The lock is released only after the task ended, so every run kept waiting until killed.
    blocker.Rollback();

    const QStringList texts = m_prompts.Texts();
    ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.at(0).isEmpty());  // the failed read, as the server client tells it
    EXPECT_TRUE(texts.at(1).endsWith(QStringLiteral(",此次操作失败!"))) << texts.at(1).toStdString();
    EXPECT_EQ(Table(QStringLiteral("tows_account")), before);
}

// The connection breaks at the save's COMMIT: the accounts are those of the grid, written once,
// and the message says what happened, also when no server answers any more.
TEST_F(AccountsTest, SaveIsAppliedOnceAndToldTruthfullyWhenTheConnectionBreaksAtCommit)
{
    testsupport::FaultProxy proxy;
    testsupport::ProxiedSettings through(proxy);
    QStringList expected = Table(QStringLiteral("tows_account"));
    expected << QStringLiteral("丁镇=ding-pw");
    expected.sort();
    for (const testsupport::CommitBreak& c : testsupport::CommitBreaks()) {
        SCOPED_TRACE(c.what);
        // The server that went away in the case before is back before anything is set up.
        proxy.ResetRefusals();
        SetUp();
        auto dialog = Open(app::RoleCounty);
        Type(*dialog, 4, 1, QStringLiteral("丁镇"));
        Type(*dialog, 4, 2, QStringLiteral("ding-pw"));
        m_prompts.Clear();
        testsupport::Arm(proxy, c, m_prompts);
        Press(dialog->SaveButton());
        // No armed fault left means the break did happen.
        EXPECT_EQ(proxy.Armed(), 0);
        const QStringList texts = m_prompts.Texts();
        if (c.serverGone) {
            EXPECT_TRUE(testsupport::RetryThenMessage(texts, QStringLiteral("保存时数据库连接中断("),
                                                      QStringLiteral("),无法确认修改是否已保存,请重新打开用户管理核对.")));
        } else {
            EXPECT_EQ(texts, QStringList{kDone});
        }
        // Whatever the message, the table holds 丁镇 once and nothing else changed.
        EXPECT_EQ(Table(QStringLiteral("tows_account")), expected);
    }
}

// The save's locking read is chosen as a deadlock's victim: the server has rolled the whole
// transaction back, so the save stops there and runs again from a fresh reading, which keeps
// what the other transaction changed.
TEST_F(AccountsTest, ADeadlockedSaveIsRunAgainFromAFreshReading)
{
    // `weight` only gives the other transaction 500 more changed rows.
    testsupport::AdminExec(QStringLiteral("DROP TABLE IF EXISTS weight; CREATE TABLE weight (n INT)"));
    // The save's read locks the rows in key order and waits at the last, which the other holds.
    const QString last = testsupport::AdminScalar(QStringLiteral("SELECT account FROM tows_account ORDER BY account DESC LIMIT 1"));
    // The other transaction's new passwords stay; the save adds its unit.
    QStringList expected;
    // Expected result: the other transaction's 'held' on the last unit, '-b' after every other
    // password, plus the save's new unit.
    for (const QString& row : Table(QStringLiteral("tows_account"))) {
        const QString name = row.section(u'=', 0, 0);
        expected << name + (name == last ? QStringLiteral("=held") : u'=' + row.section(u'=', 1) + QStringLiteral("-b"));
    }
    expected << QStringLiteral("丁镇=ding-pw");
    expected.sort();
    auto dialog = Open(app::RoleCounty);
    Type(*dialog, 4, 1, QStringLiteral("丁镇"));
    Type(*dialog, 4, 2, QStringLiteral("ding-pw"));
    m_prompts.Clear();

    // The other transaction, heavier (so the save is the victim), on a thread and session of its own.
    std::atomic<int> stage{0};
    std::atomic<bool> committed{false};
    std::thread other([&] {
        db::Session s(testsupport::TestDatabase());
        const bool held =
            s.Open() && s.Execute(QStringLiteral("BEGIN")) &&
            s.Execute(QStringLiteral("INSERT INTO weight SELECT seq FROM seq_1_to_500")) &&
            s.Execute(db::Format(s, QStringLiteral("UPDATE tows_account SET password='held' WHERE account='%s'"),
                                 {db::SqlArg::Value(last)}));
        stage = held ? 1 : -1;
        if (!held)
            return;
        while (stage == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // This update needs rows that the waiting save has already locked, which closes the cycle.
        s.Execute(db::Format(s, QStringLiteral("UPDATE tows_account SET password=CONCAT(password,'-b') WHERE account<>'%s'"),
                             {db::SqlArg::Value(last)}));
        committed = s.Execute(QStringLiteral("COMMIT"));
    });
    while (stage == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(stage, 1);
    QTest::mouseClick(dialog->SaveButton(), Qt::LeftButton);
    const bool waits = QTest::qWaitFor([] {
        return testsupport::AdminScalar(QStringLiteral(
                   "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB=DATABASE() AND INFO LIKE "
                   "'SELECT account,password FROM `tows_account` FOR UPDATE%'")) ==
               QStringLiteral("1");
    }, 20000);
    // Set even when the wait timed out, so that the thread always finishes and is joined before
    // the ASSERT below can return; a joinable std::thread that is destroyed ends the program.
    stage = 2;
    EXPECT_TRUE(platform::WaitForTasks());
    other.join();
    ASSERT_TRUE(waits);
    EXPECT_TRUE(committed);
    // A single kDone, so the rerun after the deadlock shows no other prompt.
    EXPECT_EQ(m_prompts.Texts(), QStringList{kDone});
    EXPECT_EQ(Table(QStringLiteral("tows_account")), expected);
    testsupport::AdminExec(QStringLiteral("DROP TABLE weight"));
}

TEST_F(AccountsTest, MainWindowOpensTheDialogForTheTownshipInItsList)
{
    app::SetUserRole(app::RoleTownship);
    app::SetCurrentUnit({QStringLiteral("zu"), {}});
    app::CTarnwellDlg window;
    window.Initialise(false);
    window.SetRoleDelayMs(0);
    QSignalSpy applied(&window, &app::CTarnwellDlg::RoleApplied);
    window.WM_LOGIN_DONE();
    // The signal may fire before wait() starts, which count() covers.
    ASSERT_TRUE(applied.wait(20000) || applied.count() > 0);
    platform::WaitForTasks();

    for (int id : {app::ID_ACCOUNTS, app::ID_ACCOUNTS_ALSO}) {
        QStringList seen;
        // singleShot(0) runs inside the modal dialog's event loop once trigger() has opened it; it
        // reads the names and rejects the dialog so that trigger() returns.
        QTimer::singleShot(0, &window, [&seen] {
            platform::WaitForTasks();
            auto* open = qobject_cast<CTownCLS*>(QApplication::activeModalWidget());
            if (!open)
                return;
            seen = open->LoadedNames();
            seen.sort();
            open->reject();
        });
        QAction* command = id == app::ID_ACCOUNTS
                               ? window.Command(id)
                               : window.findChild<QAction*>(QStringLiteral("command32773"));
        ASSERT_NE(command, nullptr) << id;
        ASSERT_TRUE(command->isEnabled()) << id;
        command->trigger();
        EXPECT_EQ(seen, QStringList({QStringLiteral("一小"), QStringLiteral("二小")})) << id;
    }
    // Role and unit are global, and resetting them keeps later tests from starting as a township.
    app::SetUserRole(app::RoleNone);
    app::SetCurrentUnit({});
}
