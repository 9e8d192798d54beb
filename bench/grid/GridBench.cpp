// Times the grid on the sizes a county summary reaches and prints one line per scenario.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QRandomGenerator>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "ResidentMemory.h"
#include "grid/CGridCtrl.h"
#include "gridstore/GridCellStore.h"

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 20;

QString EightChars(QRandomGenerator& random)
{
    static const QString pool = QStringLiteral("0123456789ABCDEFGHJKLMNPQRSTUVWXYZ张王李赵刘陈杨黄");
    QString text(8, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i)
        text[i] = pool[int(random.bounded(pool.size()))];
    return text;
}

void Print(const char* scenario, double seconds, const QString& extra = {})
{
    std::printf("%s: ours=%.4f%s\n", scenario, seconds, extra.isEmpty() ? "" : qPrintable(QLatin1Char(' ') + extra));
    std::fflush(stdout);
}

// The texts the fill puts in, every one different as in a county's lists: made before the first
// reading and freed after the last, so that the figure is what the grid itself holds at its peak
// (the grid copies them).
std::vector<QString> FillTexts(int rows)
{
    QRandomGenerator random(7);
    std::vector<QString> made;
    made.reserve(size_t(rows) * kCols);
    for (int i = 0; i < rows * kCols; ++i)
        made.push_back(EightChars(random));
    return made;
}

// The table of grid_fill as CSV, for the spreadsheet that is its peer (calc_cells_100k).
int WriteTable(const QString& path, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    const std::vector<QString> texts = FillTexts(rows);
    QByteArray bytes;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            if (c)
                bytes += ',';
            bytes += texts[size_t(r) * kCols + size_t(c)].toUtf8();
        }
        bytes += '\n';
    }
    return file.write(bytes) == bytes.size() ? 0 : 1;
}

void Repaint(CGridCtrl& grid);

void SnapshotScenario(CGridCtrl& grid)
{
    // Taking a snapshot is all the window does before a task starts; the task reads it on its
    // own thread; the first edit afterwards pays for the sharing.
    QElapsedTimer timer;
    timer.start();
    const grid::GridTextSnapshot snapshot = grid.TextSnapshot();
    const double take = timer.nsecsElapsed() / 1e9;
    timer.restart();
    qsizetype characters = 0;
    std::thread reader([&] {
        for (int r = 0; r < snapshot.Rows(); ++r)
            for (int c = 0; c < snapshot.Columns(); ++c)
                characters += snapshot.TextView(r, c).size();
    });
    reader.join();
    const double read = timer.nsecsElapsed() / 1e9;
    timer.restart();
    grid.SetCellText(kRows / 2, kCols / 2, QStringLiteral("改"));
    const double firstEdit = timer.nsecsElapsed() / 1e9;
    if (characters != qsizetype(kRows) * kCols * 8)
        std::fprintf(stderr, "grid_snapshot_100k: read %lld characters\n", static_cast<long long>(characters));
    Print("grid_snapshot_100k", take + read,
          QStringLiteral("take=%1 read=%2 first_edit=%3")
              .arg(take, 0, 'f', 6)
              .arg(read, 0, 'f', 4)
              .arg(firstEdit, 0, 'f', 4));
}

void FillAndRepaint()
{
    std::vector<QString> texts = FillTexts(kRows);
    const long before = ResidentBytes();
    ResetPeakResident();
    {
        CGridCtrl grid;
        grid.resize(1920, 1080);
        QElapsedTimer timer;
        timer.start();
        grid.SetAllowDraw(false);
        grid.SetRows(kRows);
        grid.SetColumns(kCols);
        grid.SetFixedRows(1);
        grid.SetFixedColumns(1);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                grid.CellAt(r, c)->SetText(texts[size_t(r) * kCols + size_t(c)]);
        grid.SetAllowDraw(true);
        const double fill = timer.nsecsElapsed() / 1e9;
        const long peak = PeakResidentBytes();
        const long after = ResidentBytes();
        texts.clear();
        texts.shrink_to_fit();
        const double cells = double(kRows) * kCols;
        Print("grid_fill", fill,
              QStringLiteral("bytes_per_cell=%1 resident_per_cell=%2")
                  .arg(double(peak - before) / cells, 0, 'f', 1)
                  .arg(double(after - before) / cells, 0, 'f', 1));
        SnapshotScenario(grid);
        Repaint(grid);
    }
}

// The time this thread spent on the processor: unlike the clock, it leaves out the waits of a
// machine busy with other work, so that a figure of a few milliseconds can be read on it too.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void Repaint(CGridCtrl& grid)
{
    QElapsedTimer timer;
    grid.show();
    grid.EnsureCellVisible(kRows / 2, kCols / 2);
    // The first paint of a screenful lays its texts out; repaints of it (selection, editing,
    // scrolling back) reuse that.
    QElapsedTimer first;
    first.start();
    double cpu = ThreadSeconds();
    (void)grid.grab();
    cpu = ThreadSeconds() - cpu;
    Print("grid_repaint_first", first.nsecsElapsed() / 1e9, QStringLiteral("cpu=%1").arg(cpu, 0, 'f', 4));
    // The best of a few repaints: the figure is the painting, not the machine's other work.
    double best = 1e9;
    double bestCpu = 1e9;
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        cpu = ThreadSeconds();
        const QPixmap picture = grid.grab();
        bestCpu = std::min(bestCpu, ThreadSeconds() - cpu);
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    Print("grid_repaint", best, QStringLiteral("cpu=%1").arg(bestCpu, 0, 'f', 4));
}

void Paste()
{
    CGridCtrl grid;
    grid.resize(1920, 1080);
    grid.SetRows(10001);
    grid.SetColumns(kCols + 1);
    grid.SetFixedRows(1);
    grid.SetFixedColumns(1);
    grid.show();
    QRandomGenerator random(11);
    QString clip;
    for (int r = 0; r < 10000; ++r) {
        for (int c = 0; c < kCols; ++c) {
            if (c)
                clip += QLatin1Char('\t');
            clip += EightChars(random);
        }
        clip += QStringLiteral("\r\n");
    }
    QElapsedTimer timer;
    timer.start();
    grid.PasteText(1, 1, clip);
    Print("paste_10k", timer.nsecsElapsed() / 1e9);
}

void Sort()
{
    CGridCtrl grid;
    grid.SetAllowDraw(false);
    grid.SetRows(kRows + 1);
    grid.SetColumns(3);
    grid.SetFixedRows(1);
    QRandomGenerator random(5);
    static const QString surnames = QStringLiteral("张王李赵刘陈杨黄周吴徐孙胡朱高林何郭马罗");
    for (int r = 1; r <= kRows; ++r) {
        grid.CellAt(r, 0)->SetText(QString::number(random.bounded(kRows)));
        QString name;
        for (int i = 0; i < 3; ++i)
            name += surnames[int(random.bounded(surnames.size()))];
        grid.CellAt(r, 1)->SetText(name);
    }
    grid.SetAllowDraw(true);
    QElapsedTimer timer;
    timer.start();
    grid.SortByColumn(1, true);
    Print("sort_100k_text", timer.nsecsElapsed() / 1e9);
    timer.restart();
    grid.SortByColumn(0, true);
    Print("sort_100k_number", timer.nsecsElapsed() / 1e9);
}

// Every row of a shown 100,000-row grid gets its own height, one call per row, as a caller
// fitting rows one by one does.
void RowHeights()
{
    CGridCtrl grid;
    grid.resize(1920, 1080);
    grid.SetRows(kRows);
    grid.SetColumns(kCols);
    grid.SetFixedRows(1);
    grid.SetFixedColumns(1);
    grid.show();
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < kRows; ++r)
        grid.SetRowHeightAt(r, 18 + r % 7);
    grid.EnsureCellVisible(kRows - 1, 1);  // the positions are needed once afterwards
    Print("row_heights_100k", timer.nsecsElapsed() / 1e9);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "table")
        return WriteTable(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    // Scenarios may be named to run only those (fill, paste, sort, rows); all run by default.
    QStringList only;
    for (int i = 1; i < argc; ++i)
        only << QString::fromLocal8Bit(argv[i]);
    const auto runs = [&](const char* name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
    if (runs("fill"))
        FillAndRepaint();
    if (runs("paste"))
        Paste();
    if (runs("sort"))
        Sort();
    if (runs("rows"))
        RowHeights();
    return 0;
}
