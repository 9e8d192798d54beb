#include "stats/StatisticsChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QPixmap>
#include <QValueAxis>
#include <algorithm>

#include "workspace/core/ColumnTypes.h"

namespace stats {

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
    SetTotals({});
}

void StatisticsChart::SetTotals(const TownshipTotals& totals)
{
    m_totals = totals;
    QChart* c = chart();
    c->removeAllSeries();
    for (QAbstractAxis* axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }

    m_series = new QBarSeries;
    const QStringList& categories = workspace::PovertyTypeChoices();
    int top = 0;
    for (int k = 0; k < kCategoryCount; ++k) {
        auto* set = new QBarSet(categories[k]);
        for (const auto& town : totals.totals) {
            *set << town[size_t(k)];
            top = std::max(top, town[size_t(k)]);
        }
        m_series->append(set);
    }
    c->addSeries(m_series);

    auto* towns = new QBarCategoryAxis;
    towns->append(totals.towns);
    c->addAxis(towns, Qt::AlignBottom);
    m_series->attachAxis(towns);

    auto* values = new QValueAxis;
    values->setLabelFormat(QStringLiteral("%d"));
    values->setRange(0, std::max(top, 1));
    values->applyNiceNumbers();
    c->addAxis(values, Qt::AlignLeft);
    m_series->attachAxis(values);
}

bool StatisticsChart::SavePng(const QString& path)
{
    const QPixmap picture = grab();
    return !picture.isNull() && picture.save(path, "PNG");
}

}  // namespace stats
