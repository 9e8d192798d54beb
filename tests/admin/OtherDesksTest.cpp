#include <QThread>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

#include "TablesTestSupport.h"
#include "admin/CRESTORENAMEDLG.h"
#include "admin/core/HiddenTables.h"
#include "admin/core/TableAdmin.h"
#include "db/Session.h"
#include "grid/CGridCtrl.h"
#include "platform/TaskRunner.h"
#include "support/FaultProxy.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "workspace/core/ReportLogLines.h"
#include "workspace/core/ReportUpload.h"

using admin::CCreateTble;
using testsupport::AdminExec;
using testsupport::AdminScalar;
using testsupport::FaultProxy;
using namespace tablestest;

// The faults of a county's network as they really come: an answer that never arrives (the
// desk notices at its read_timeout, the server side stays open), while other desks go on
// working. No rerun and no clean-up may undo what another desk did meanwhile, and a dead desk
// holds nobody up for longer than the session's bounds.
namespace {

constexpr unsigned kReadTimeout = 2;  // the held desk's read_timeout, in seconds

QString Name(int i)
{
    return QStringLiteral("学生%1").arg(i);
}

workspace::ReportRequest Request(const QString& school, const QString& tag, int rows)
{
    workspace::ReportRequest request;
    request.table = QStringLiteral("表_学生");
    request.town = QStringLiteral("甲镇");
    request.school = school;
    request.columnNames = QStringList({"id", "乡镇", "学校", "姓名"});
    for (int i = 0; i < rows; ++i)
        request.rows.push_back({request.town, school, tag + Name(i)});
    return request;
}

// One desk's report on a session of its own; `settings` says which way its connection goes.
struct Report {
    workspace::UploadResult result;
    workspace::ReportLogLines log;
    void Run(const db::ConnectionSettings& settings, const workspace::ReportRequest& request)
    {
        db::Session session(settings);
        ASSERT_TRUE(session.Open());
        result = workspace::UploadReport(session, request, log);
    }
    // The log's last line without its "->" mark.
    QString LastLine() const
    {
        QString line = log.Text().trimmed().split(u'\n').last().trimmed();
        if (line.startsWith(QStringLiteral("->")))
            line = line.mid(2).trimmed();
        return line;
    }
};

// The names the school holds, sorted and joined.
QString Holds(const QString& school)
{
    return AdminScalar(QStringLiteral("SELECT IFNULL(GROUP_CONCAT(姓名 ORDER BY 姓名 SEPARATOR ','),'') FROM 表_学生 "
                                      "WHERE 乡镇='甲镇' AND 学校='%1'").arg(school));
}

QString Expected(const QString& tag, int rows)
{
    QStringList names;
    for (int i = 0; i < rows; ++i)
        names << tag + Name(i);
    names.sort();
    return names.join(u',');
}

// Runs `work` on a thread of its own as soon as `proxy` has fired one more fault than now: it
// is what other desks do while the held desk waits for its answer.
class Meanwhile {
public:
    Meanwhile(const FaultProxy& proxy, std::function<void()> work)
    {
        const int before = proxy.Fired();
        m_thread = std::thread([&proxy, before, work = std::move(work)] {
            QElapsedTimer clock;
            clock.start();
            while (proxy.Fired() == before && clock.elapsed() < 60000)
                QThread::msleep(5);
            work();
        });
    }
    ~Meanwhile() { Join(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

FaultProxy::Matcher EitherOf(const QString& a, const QString& b)
{
    return [x = FaultProxy::StartsWith(a), y = FaultProxy::StartsWith(b)](const QByteArray& s) { return x(s) || y(s); };
}

class OtherDesks : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bounds = db::Bounds();
        m_direct = testsupport::TestDatabase();
        ClearTables();
        MakeTable(QStringLiteral("表_学生"), {"姓名"}, {"文本类型"});
        AdminExec(QStringLiteral("INSERT INTO table_stamp (tbl,op,stamped_at,token) VALUES ('表_学生','create',NOW(6),"
                                 "'00000000000000000000000000000000')"));
        m_proxy.emplace();
        m_held = m_proxy->Settings();
        m_held.readTimeoutSeconds = kReadTimeout;
    }
    void TearDown() override
    {
        platform::WaitForTasks();
        m_route.reset();
        m_proxy.reset();
        db::Bounds() = m_bounds;
        testsupport::TestDatabase();
    }
    // The windows' sessions go through the proxy, with the short read_timeout (set again just
    // before a step: the test database's set-up puts the usual one back).
    void RouteWindows()
    {
        m_route.emplace(*m_proxy);
        db::Settings().readTimeoutSeconds = kReadTimeout;
    }
    db::ConnectionSettings Direct() const { return m_direct; }
    void Press(const Dialog& d, int id)
    {
        db::Settings().readTimeoutSeconds = kReadTimeout;
        d.Press(id);
    }

    db::SessionBounds m_bounds;
    db::ConnectionSettings m_direct;
    std::optional<FaultProxy> m_proxy;
    db::ConnectionSettings m_held;
    std::optional<testsupport::ProxiedSettings> m_route;
    platform::ScriptedPrompter m_prompts;
};

}  // namespace

// The county empties a table; the answer never comes back; meanwhile a school reports and is
// told so. The county's desk settles its empty by the table's stamp and empties nothing again.
TEST_F(OtherDesks, EmptyWhoseAnswerIsHeldNeverWipesALaterReport)
{
    RouteWindows();
    AdminExec(QStringLiteral("INSERT INTO 表_学生 (乡镇,学校,姓名) VALUES ('甲镇','一校','旧')"));
    Dialog d;
    d.Pick(QStringLiteral("表_学生"));
    m_proxy->HoldAnswerTo(EitherOf(QStringLiteral("TRUNCATE"), QStringLiteral("COMMIT")));
    Report school;
    Meanwhile meanwhile(*m_proxy, [&] { school.Run(Direct(), Request(QStringLiteral("二校"), QStringLiteral("新"), 2)); });
    m_prompts.AnswerYes();
    Press(d, CCreateTble::IDC_EMPTY);
    meanwhile.Join();
    EXPECT_EQ(school.LastLine(), QStringLiteral("此次成功上报:2条数据,请核对."));
    EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要清空表数据", "清空表成功."}));
    EXPECT_EQ(Holds(QStringLiteral("一校")), QString());
    EXPECT_EQ(Holds(QStringLiteral("二校")), Expected(QStringLiteral("新"), 2));
}

// A desk's COMMIT answer never comes. Whatever happened meanwhile, the desk reruns only when
// nobody acted: its own committed report is not made twice, and another desk's later report
// of the same school, or a table dropped and made anew, stays as it is, and the desk says whose
// work stands.
TEST_F(OtherDesks, HeldCommitOfAReportIsSettledByTheSchoolsStamp)
{
    enum Meantime { Nothing, SameSchoolReports, TableMadeAnew };
    const struct {
        Meantime meantime;
        workspace::UploadOutcome outcome;
        const char* line;  // the start of the desk's last log line
    } cases[] = {
        {Nothing, workspace::UploadOutcome::Reported, "此次成功上报:3条数据"},
        {SameSchoolReports, workspace::UploadOutcome::Superseded, "此次上报之后其他用户已上报本校数据("},
        {TableMadeAnew, workspace::UploadOutcome::Superseded, "此次上报之后此表已被他人改动("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meantime);
        SetUp();
        m_proxy->HoldCommitAnswer();
        Report other;
        Meanwhile meanwhile(*m_proxy, [&] {
            db::Session county(Direct());
            ASSERT_TRUE(county.Open());
            if (c.meantime == SameSchoolReports) {
                other.Run(Direct(), Request(QStringLiteral("一校"), QStringLiteral("乙"), 2));
            } else if (c.meantime == TableMadeAnew) {
                EXPECT_TRUE(admin::DropTable(county, QStringLiteral("表_学生")).ok);
                admin::TableDefinition def{QStringLiteral("表_学生"), {"姓名"}, {"文本类型"}};
                EXPECT_TRUE(admin::CreateTable(county, def).ok);
            }
        });
        Report desk;
        desk.Run(m_held, Request(QStringLiteral("一校"), QStringLiteral("甲"), 3));
        meanwhile.Join();
        EXPECT_EQ(desk.result.outcome, c.outcome);
        EXPECT_TRUE(desk.LastLine().startsWith(QString::fromUtf8(c.line))) << desk.log.Text().toStdString();
        switch (c.meantime) {
        case Nothing:
            EXPECT_EQ(Holds(QStringLiteral("一校")), Expected(QStringLiteral("甲"), 3));
            break;
        case SameSchoolReports:
            EXPECT_EQ(other.result.outcome, workspace::UploadOutcome::Reported);
            EXPECT_EQ(Holds(QStringLiteral("一校")), Expected(QStringLiteral("乙"), 2));
            EXPECT_TRUE(desk.LastLine().contains(QStringLiteral(",2条)")));
            break;
        case TableMadeAnew:
            EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM 表_学生")), QStringLiteral("0"));
            break;
        }
    }
}

// A desk whose INSERT answer never came has left a transaction open on the server. Other
// schools report meanwhile without waiting for it; the server ends it within its idle bound,
// so the desk's own rerun goes through, and its report is there once.
TEST_F(OtherDesks, DeadDeskHoldsNoSchoolUp)
{
    db::Bounds().idleTransactionSeconds = 1;
    m_proxy->HoldAnswerTo(FaultProxy::StartsWith(QStringLiteral("INSERT INTO")));
    Report other;
    Meanwhile meanwhile(*m_proxy, [&] { other.Run(Direct(), Request(QStringLiteral("二校"), QStringLiteral("乙"), 2)); });
    Report desk;
    desk.Run(m_held, Request(QStringLiteral("一校"), QStringLiteral("甲"), 3));
    meanwhile.Join();
    EXPECT_EQ(other.result.outcome, workspace::UploadOutcome::Reported);
    EXPECT_EQ(desk.result.outcome, workspace::UploadOutcome::Reported) << desk.log.Text().toStdString();
    EXPECT_EQ(Holds(QStringLiteral("一校")), Expected(QStringLiteral("甲"), 3));
    EXPECT_EQ(Holds(QStringLiteral("二校")), Expected(QStringLiteral("乙"), 2));
}

// While a dead desk's transaction still holds rows, the county's empty waits only within its
// bound and says in words that the table is in use and that nothing changed; once the dead
// connection is gone, the empty goes through.
TEST_F(OtherDesks, EmptyBlockedByADeadDeskSaysSoAndChangesNothing)
{
    db::Bounds().lockWaitSeconds = 1;
    AdminExec(QStringLiteral("INSERT INTO 表_学生 (乡镇,学校,姓名) VALUES ('甲镇','一校','旧'),('甲镇','二校','别校')"));
    m_proxy->HoldAnswerTo(FaultProxy::StartsWith(QStringLiteral("INSERT INTO")));
    Report desk;
    std::thread dead([&] { desk.Run(m_held, Request(QStringLiteral("一校"), QStringLiteral("甲"), 1)); });
    QElapsedTimer clock;
    clock.start();
    while (m_proxy->Fired() == 0 && clock.elapsed() < 60000)
        QThread::msleep(5);
    QThread::msleep(200);  // the INSERT reaches the server
    {
        Dialog d;
        d.Pick(QStringLiteral("表_学生"));
        m_prompts.AnswerYes();
        d.Press(CCreateTble::IDC_EMPTY);
        EXPECT_EQ(m_prompts.Texts(),
                  QStringList({"是否要清空表数据", db::BusyText(), "表\"表_学生\"中的数据未作任何改动."}));
        EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM 表_学生")), QStringLiteral("2"));
        m_proxy->CloseHeld();
        dead.join();
        m_prompts.Clear();
        m_prompts.AnswerYes();
        d.Press(CCreateTble::IDC_EMPTY);
        EXPECT_EQ(m_prompts.Texts(), QStringList({"是否要清空表数据", "清空表成功."})) << m_prompts.Texts().join(u'|').toStdString();
    }
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT COUNT(*) FROM 表_学生")), QStringLiteral("0"));
}

// The delete-only report runs as one unit like the report: an answer that never comes ends in
// the truth (the rows are gone and the desk says so), and the stamp records the delete.
TEST_F(OtherDesks, DeleteOnlyReportWithAHeldAnswerTellsTheTruth)
{
    db::Bounds().idleTransactionSeconds = 1;
    AdminExec(QStringLiteral("INSERT INTO 表_学生 (乡镇,学校,姓名) VALUES ('甲镇','一校','旧'),('甲镇','二校','别校')"));
    m_proxy->HoldAnswerTo(FaultProxy::StartsWith(QStringLiteral("delete from")));
    workspace::ReportLogLines log;
    db::Session session(m_held);
    ASSERT_TRUE(session.Open());
    EXPECT_TRUE(workspace::DeleteReportedRows(session, Request(QStringLiteral("一校"), QString(), 0), log));
    EXPECT_EQ(m_proxy->Fired(), 1);
    EXPECT_TRUE(log.Text().trimmed().endsWith(QStringLiteral("程序已将上次上报数据删除."))) << log.Text().toStdString();
    EXPECT_EQ(Holds(QStringLiteral("一校")), QString());
    EXPECT_EQ(Holds(QStringLiteral("二校")), QStringLiteral("别校"));
    EXPECT_EQ(AdminScalar(QStringLiteral("SELECT CONCAT(op,'/',row_count) FROM report_stamp WHERE school='一校'")),
              QStringLiteral("delete/0"));
}

// Two administrators create one name at once: the second finds the name claimed and never
// touches the first one's tables.
TEST_F(OtherDesks, TwoCreatesOfOneNameLeaveTheWinnersTables)
{
    ClearTables();
    // The first desk's look at the existing tables is slow to come back; the second creates
    // the same name (in another letter case) meanwhile.
    m_proxy->DelayAnswerTo(FaultProxy::StartsWith(QStringLiteral("SELECT TABLE_NAME FROM information_schema")), 1500);
    admin::AdminResult second;
    Meanwhile meanwhile(*m_proxy, [&] {
        db::Session session(Direct());
        ASSERT_TRUE(session.Open());
        second = admin::CreateTable(session, {QStringLiteral("表_Ab"), {"姓名"}, {"文本类型"}});
    });
    db::Session session(m_held);
    ASSERT_TRUE(session.Open());
    const admin::AdminResult first =
        admin::CreateTable(session, {QStringLiteral("表_AB"), {"姓名"}, {"文本类型"}});
    meanwhile.Join();
    EXPECT_NE(first.ok, second.ok) << first.messages.join(u'|').toStdString() << " / "
                                   << second.messages.join(u'|').toStdString();
    const QString winner = first.ok ? QStringLiteral("表_AB") : QStringLiteral("表_Ab");
    EXPECT_EQ(Listed(), QStringList({winner}));
    EXPECT_EQ(ExistingTables(), QStringList({winner, winner + QStringLiteral("info")}));
    EXPECT_EQ((first.ok ? second : first).messages.value(0),
              QStringLiteral("已有表名\"%1\"(表名不分字母大小写,已隐藏的表也算在内),请换一个表名.").arg(winner));
}

// A creation cut off between its two tables, its desk unable to clean up: the name is claimed
// and half made. Creating it again says why it cannot; the dialog clears it after asking, and
// then it can be created.
TEST_F(OtherDesks, HalfMadeNameIsClearedFromTheDialog)
{
    ClearTables();
    RouteWindows();
    Dialog d;
    d.TypeName(QStringLiteral("断线"));
    for (int i = 0; i < 3; ++i)
        d.Grid()->SetCellText(1, i + 1, QStringLiteral("列%1").arg(i + 1));
    m_proxy->HoldAnswerTo(FaultProxy::StartsWith(QStringLiteral("CREATE TABLE")), 1);
    m_proxy->RefuseAfterNextFault(1000);  // the desk never reaches the server again
    Press(d, CCreateTble::IDC_CREATE);
    m_proxy->ResetRefusals();
    EXPECT_EQ(ExistingTables(), QStringList({"表_断线", "表_断线info"}));
    EXPECT_TRUE(Listed().isEmpty());

    m_prompts.Clear();
    Press(d, CCreateTble::IDC_CREATE);
    ASSERT_EQ(m_prompts.Texts().size(), 2);
    EXPECT_EQ(m_prompts.Texts().at(0),
              QStringLiteral("已有表名\"表_断线\"(表名不分字母大小写,已隐藏的表也算在内),请换一个表名."));
    EXPECT_TRUE(m_prompts.Texts().at(1).startsWith(QStringLiteral("该表名由")));

    m_prompts.Clear();
    m_prompts.AnswerYes();
    ASSERT_NE(d.dialog->Button(CCreateTble::IDC_CLEAR_HALF_MADE), nullptr);
    Press(d, CCreateTble::IDC_CLEAR_HALF_MADE);
    ASSERT_EQ(m_prompts.Texts().size(), 2);
    EXPECT_TRUE(m_prompts.Texts().at(0).startsWith(QStringLiteral("表名\"表_断线\":创建未完成(")));
    EXPECT_EQ(m_prompts.Texts().at(1), QStringLiteral("已清理表名\"表_断线\"."));
    EXPECT_TRUE(ExistingTables().isEmpty());

    m_prompts.Clear();
    Press(d, CCreateTble::IDC_CREATE);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"创建表成功."}));
    EXPECT_EQ(Listed(), QStringList({"表_断线"}));

    // Nothing half made is left.
    m_prompts.Clear();
    Press(d, CCreateTble::IDC_CLEAR_HALF_MADE);
    EXPECT_EQ(m_prompts.Texts(), QStringList({"没有未完成的表名."}));
}

// An administrator hides a table and the answer never comes; meanwhile another administrator
// restores it. The first desk's rerun would hide it again: it finds the other's stamp instead
// and says so.
TEST_F(OtherDesks, HeldHideNeverUndoesAnotherAdministratorsRestore)
{
    db::Session first(m_held);
    ASSERT_TRUE(first.Open());
    m_proxy->HoldCommitAnswer();
    admin::AdminResult restored;
    Meanwhile meanwhile(*m_proxy, [&] {
        QThread::msleep(100);  // the COMMIT reaches the server
        db::Session other(Direct());
        ASSERT_TRUE(other.Open());
        restored = admin::RestoreTable(other, QStringLiteral("表_学生"));
    });
    const admin::AdminResult hidden = admin::HideTable(first, QStringLiteral("表_学生"));
    meanwhile.Join();
    EXPECT_EQ(restored.messages, QStringList({"恢复表名成功."}));
    EXPECT_FALSE(hidden.ok);
    ASSERT_EQ(hidden.messages.size(), 1);
    EXPECT_TRUE(hidden.messages.at(0).startsWith(QStringLiteral("此次操作完成前,表\"表_学生\"已被其他用户改动(")))
        << hidden.messages.at(0).toStdString();
    EXPECT_EQ(Listed(), QStringList({"表_学生"}));
    EXPECT_TRUE(Hidden().isEmpty());
}

// Without gap locks, schools reporting at once never collide, and two desks of one school
// still end with exactly one report, never a mix of both: one that was told success.
TEST_F(OtherDesks, SchoolsReportAtOnceWithoutConflictsAndOneSchoolKeepsOneReport)
{
    constexpr int kSchools = 6;
    constexpr int kRounds = 4;
    std::atomic<int> conflicts{0};
    std::vector<std::thread> desks;
    std::mutex mutex;
    QStringList told;  // the reports of 校0 told success
    for (int desk = 0; desk < kSchools + 1; ++desk) {
        desks.emplace_back([&, desk] {
            // Desk kSchools is a second desk of school 0.
            const QString school = QStringLiteral("校%1").arg(desk % kSchools);
            for (int round = 0; round < kRounds; ++round) {
                const QString tag = QStringLiteral("d%1r%2_").arg(desk).arg(round);
                db::Session session(Direct());
                ASSERT_TRUE(session.Open());
                workspace::ReportLogLines log;
                const workspace::UploadResult result = workspace::UploadReport(session, Request(school, tag, 20), log);
                // Two desks of one school may meet at the school's first stamp; other schools never.
                if (desk % kSchools != 0 && log.Text().contains(QStringLiteral("与其他上报冲突")))
                    ++conflicts;
                std::lock_guard lock(mutex);
                if (desk % kSchools == 0 && result.outcome == workspace::UploadOutcome::Reported)
                    told << tag;
            }
        });
    }
    for (std::thread& t : desks)
        t.join();
    EXPECT_EQ(conflicts.load(), 0);
    for (int school = 1; school < kSchools; ++school)
        EXPECT_EQ(Holds(QStringLiteral("校%1").arg(school)), Expected(QStringLiteral("d%1r%2_").arg(school).arg(kRounds - 1), 20));
    const QString standing = AdminScalar(QStringLiteral(
        "SELECT GROUP_CONCAT(DISTINCT SUBSTRING_INDEX(姓名,'_',1)) FROM 表_学生 WHERE 学校='校0'")) + QStringLiteral("_");
    EXPECT_TRUE(told.contains(standing)) << standing.toStdString();
    EXPECT_EQ(Holds(QStringLiteral("校0")), Expected(standing, 20));
}
