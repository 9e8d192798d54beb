// seven_category_count: 500 schools × 100,000 main-grid rows, from pressing the count button to
// the filled table (copying the texts, the count on its task, writing 56,000 cells, the chart).
// pivot_100k: the situation statistics of a 100,000-row column with 5,000 distinct values,
// from opening the window to its filled result grid. Best of three runs each.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <algorithm>
#include <cstdio>

#include "db/ConnectionSettings.h"
#include "db/Session.h"
#include "grid/CGridCtrl.h"
#include "platform/TaskRunner.h"
#include "stats/CStatisticsDlg.h"
#include "stats/QINGKUANGTONGJIDLG.h"
#include "workspace/core/ColumnTypes.h"

namespace {

constexpr int kRows = 100000;
constexpr int kTowns = 25;
constexpr int kSchoolsPerTown = 20;  // 500 schools
// The number of distinct name values in Pivot100k. The result grid must show exactly this many
// rows plus a header.
constexpr int kDistinct = 5000;

QString Town(int t)
{
    return QStringLiteral("第%1乡镇").arg(t + 1);
}

QString School(int s)
{
    return QStringLiteral("第%1学校").arg(s + 1);
}

// Replaces every school_account row with 500 accounts, one per town and school pair. %1 and %2
// take the names, %3 and %4 the indexes, so t = 2, s = 5 gives ('第3乡镇','第6学校','pw-2-5'). Every
// tuple except t = s = 0 is preceded by a comma.
bool FillAccounts(const db::ConnectionSettings& settings)
{
    db::Session session(settings);
    if (!session.Open())
        return false;
    QString insert = QStringLiteral("INSERT INTO school_account VALUES ");
    for (int t = 0; t < kTowns; ++t)
        for (int s = 0; s < kSchoolsPerTown; ++s)
            insert += QString(t || s ? QStringLiteral(",") : QString()) +
                      QStringLiteral("('%1','%2','pw-%3-%4')").arg(Town(t), School(s)).arg(t).arg(s);
    if (!session.Execute(QStringLiteral("DELETE FROM school_account")) || !session.Execute(insert)) {
        std::fprintf(stderr, "%s\n", qPrintable(session.ErrorText()));
        return false;
    }
    return true;
}

// Gives kRows data rows under one fixed header row, with a fixed first column.
void SetUpGrid(CGridCtrl& grid, int columns)
{
    grid.resize(1600, 900);
    grid.SetRows(kRows + 1);
    grid.SetColumns(columns);
    grid.SetFixedRows(1);
    grid.SetFixedColumns(1);
}

double SevenCategoryCount()
{
    CGridCtrl main;
    SetUpGrid(main, 6);
    const QStringList& grades = workspace::GradeChoices();
    const QStringList& kinds = workspace::PovertyTypeChoices();
    // The fixed seed makes every process build the same grid.
    QRandomGenerator random(7);
    for (int r = 1; r <= kRows; ++r) {
        main.SetCellText(r, 0, QString::number(r));
        main.SetCellText(r, 1, Town(int(random.bounded(kTowns))));
        main.SetCellText(r, 2, School(int(random.bounded(kSchoolsPerTown))));
        main.SetCellText(r, 3, QStringLiteral("学生%1").arg(r));
        main.SetCellText(r, 4, grades[int(random.bounded(grades.size()))]);
        // One row in twenty carries no valid category and counts nowhere.
        main.SetCellText(r, 5, random.bounded(20) ? kinds[int(random.bounded(kinds.size()))] : QString());
    }
    const auto types = [](int k) {
        return k == 2 ? QStringLiteral("年级") : k == 3 ? QStringLiteral("贫困类型") : QString();
    };
    stats::CStatisticsDlg dlg(main, types);
    // The spy exists before show, so a load that ends during show is still caught. 502 rows is two
    // more than the 500 accounts FillAccounts wrote.
    QSignalSpy loaded(&dlg, &stats::CStatisticsDlg::SchoolsLoadEnded);
    dlg.resize(1600, 1000);
    dlg.show();
    if (!loaded.wait(60000) || !dlg.SchoolsLoaded() || dlg.StatisticsGrid()->Rows() != 502) {
        std::fprintf(stderr, "seven_category_count: the school accounts did not load\n");
        return -1;
    }
    double best = 1e9;
    // Each run makes its own spy, so wait returns only on that click's CountEnded. The extra event
    // pass puts the repaint inside the time. A timeout returns -1, which Report prints as failed.
    for (int run = 0; run < 3; ++run) {
        QSignalSpy ended(&dlg, &stats::CStatisticsDlg::CountEnded);
        QElapsedTimer timer;
        timer.start();
        dlg.CountButton()->click();
        if (!ended.wait(60000))
            return -1;
        QCoreApplication::processEvents();  // the repaint of the filled table
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

double Pivot100k()
{
    CGridCtrl main;
    SetUpGrid(main, 5);
    QRandomGenerator random(11);
    // Only column 3 gets text: a name with a number below kDistinct, drawn with seed 11. The row
    // check later needs all 5000 values to appear among the 100,000 rows.
    for (int r = 1; r <= kRows; ++r)
        main.SetCellText(r, 3, QStringLiteral("姓名%1").arg(random.bounded(kDistinct)));
    double best = 1e9;
    // Each timed run builds its own dialog, which is destroyed at the end of the iteration. The
    // time is read after one event pass, before the result row count is checked.
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        stats::QINGKUANGTONGJIDLG dlg(main, 3, 0, QString());
        dlg.show();
        QCoreApplication::processEvents();
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (dlg.ResultGrid()->Rows() != kDistinct + 1)
            return -1;
        best = std::min(best, seconds);
    }
    return best;
}

void Report(const char* scenario, double seconds)
{
    if (seconds < 0)
        std::printf("%s: failed\n", scenario);
    else
        std::printf("%s: ours=%.3f\n", scenario, seconds);
    // Flushing makes each line appear at once even when stdout is a pipe.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    db::ConnectionSettings& settings = db::Settings();
    db::LoadConnectionSettings(QApplication::arguments(), settings);
    if (!FillAccounts(settings)) {
        std::fprintf(stderr, "seven_category_count: could not fill the school accounts\n");
        return 1;
    }
    const double count = SevenCategoryCount();
    Report("seven_category_count", count);
    const double pivot = Pivot100k();
    Report("pivot_100k", pivot);
    // Background tasks are waited for before returning. The exit code is 1 if either scenario
    // failed.
    platform::WaitForTasks();
    return count < 0 || pivot < 0 ? 1 : 0;
}
