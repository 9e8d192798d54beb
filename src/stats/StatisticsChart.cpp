/*
 * Draws one bar per category for each township. SetTotals rebuilds the series and both axes from
 * scratch each time, taking the count axis from CountAxisFor so ticks fall on whole numbers.
 * Township labels start on one line. Whenever the plot area changes, WrapTownLabels works out how
 * many characters fit under one township and re-sets the labels only when that number changes.
 * SavePng grabs the view as it is on screen.
 */
#include "stats/StatisticsChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFontMetricsF>
#include <QPixmap>
#include <QValueAxis>
#include <algorithm>

#include "workspace/core/ColumnTypes.h"

namespace stats {

CountAxis CountAxisFor(int largest)
{
    constexpr int kMaxSteps = 5;
    CountAxis axis;
    // A largest count of zero or below keeps the default axis: max 1, step 1.
    if (largest <= 0)
        return axis;
    // Steps are tried in rising order, 1, 2, 5, 10, 20, 50, …, and the first needing at most five
    // steps wins. For 7: step 1 needs 7 and step 2 needs 4, giving step 2 and max 8. For 23: steps
    // 1, 2 and 5 need 23, 12 and 5, giving step 5 and max 25.
    for (qint64 power = 1;; power *= 10) {
        for (const int factor : {1, 2, 5}) {
            const qint64 step = factor * power;
            // Ceiling division: the steps needed to reach `largest`.
            const qint64 steps = (largest + step - 1) / step;
            if (steps <= kMaxSteps) {
                axis.step = int(step);
                axis.max = int(steps * step);
                return axis;
            }
        }
    }
}

QString WrappedLabel(const QString& name, int perLine)
{
    if (perLine < 1 || name.size() <= perLine)
        return name.toHtmlEscaped();
    QStringList lines;
    // Splits by QString units. For "ABCDE" with 2 per line this gives "AB<br>CD<br>E".
    for (qsizetype at = 0; at < name.size(); at += perLine)
        lines << name.mid(at, perLine).toHtmlEscaped();
    return lines.join(QStringLiteral("<br>"));
}

StatisticsChart::StatisticsChart(QWidget* parent)
    // Made with its chart: a chart set later would leave the view's own default one behind.
    : QChartView(new QChart, parent)
{
    QChart* chart = this->chart();
    chart->setTitle(QStringLiteral("各乡镇七类学生人数"));
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setAnimationOptions(QChart::NoAnimation);
    setRenderHint(QPainter::Antialiasing);
    setObjectName(QStringLiteral("statisticsChart"));
    setAccessibleName(QStringLiteral("七类学生统计图"));
    // The room of a township is known once the chart is laid out, and changes with it.
    connect(chart, &QChart::plotAreaChanged, this, &StatisticsChart::WrapTownLabels);
    // Building empty axes here gives the chart a 0 to 1 range before the first count.
    SetTotals({});
}

void StatisticsChart::WrapTownLabels()
{
    // Returns early before the first count or with no townships; the latter also avoids dividing
    // by zero below.
    if (!m_towns || m_totals.towns.isEmpty())
        return;
    const QFontMetricsF metrics(m_towns->labelsFont());
    // A little padding either side of each label, as the axis leaves it.
    const qreal room = chart()->plotArea().width() / m_totals.towns.size() - 6;
    // Characters per line is the room divided by the advance of the single measuring character,
    // and never below 1. A room of 100 pixels and an advance of 12 gives 8.
    const int perLine = std::max(1, int(room / metrics.horizontalAdvance(QChar(0x56FD))));
    int longest = 0;
    for (const QString& town : m_totals.towns)
        longest = std::max(longest, int(town.size()));
    // When every name fits on one line, 0 keeps labels unbroken.
    const int wanted = perLine >= longest ? 0 : perLine;
    // Categories are re-set only when the per-line count changes.
    if (wanted == m_perLine)
        return;
    m_perLine = wanted;
    QStringList labels;
    for (const QString& town : m_totals.towns)
        labels << WrappedLabel(town, wanted);
    m_towns->setCategories(labels);
}

void StatisticsChart::SetTotals(const TownshipTotals& totals)
{
    m_totals = totals;
    QChart* c = chart();
    c->removeAllSeries();
    // Cleared before the old axes are deleted, so WrapTownLabels never touches a freed axis during
    // the rebuild.
    m_towns = nullptr;
    for (QAbstractAxis* axis : c->axes()) {
        // removeAxis gives the axis back without freeing it, hence the delete. removeAllSeries
        // above frees the series itself.
        c->removeAxis(axis);
        delete axis;
    }

    m_series = new QBarSeries;
    const QStringList& categories = workspace::PovertyTypeChoices();
    int top = 0;
    for (int k = 0; k < kCategoryCount; ++k) {
        auto* set = new QBarSet(categories[k]);
        // Each set holds one value per township, in the order of totals.towns.
        for (const auto& town : totals.totals) {
            *set << town[size_t(k)];
            top = std::max(top, town[size_t(k)]);
        }
        m_series->append(set);
    }
    c->addSeries(m_series);

    auto* towns = new QBarCategoryAxis;
    // Reset to 0 to match the one-line labels just added, so the next layout can wrap them.
    m_perLine = 0;
    for (const QString& town : totals.towns)
        towns->append(WrappedLabel(town, 0));
    c->addAxis(towns, Qt::AlignBottom);
    m_series->attachAxis(towns);
    m_towns = towns;

    auto* values = new QValueAxis;
    // Ticks of the axis's own choosing fall between whole numbers (0.2 apart for a largest count
    // of 1), which "%d" then shows as 0, 0, 0, 0, 0, 1.
    const CountAxis axis = CountAxisFor(top);
    values->setLabelFormat(QStringLiteral("%d"));
    values->setRange(0, axis.max);
    values->setTickType(QValueAxis::TicksDynamic);
    // Ticks anchored at 0 every step. Since max is a multiple of step, the top tick lands on max:
    // a largest count of 7 shows 0, 2, 4, 6, 8.
    values->setTickAnchor(0);
    values->setTickInterval(axis.step);
    values->setMinorTickCount(0);
    c->addAxis(values, Qt::AlignLeft);
    m_series->attachAxis(values);
}

bool StatisticsChart::SavePng(const QString& path)
{
    const QPixmap picture = grab();
    // A null grab returns false without writing anything.
    return !picture.isNull() && picture.save(path, "PNG");
}

}  // namespace stats
