#pragma once

#include <QChartView>
#include <QString>

#include "stats/core/CategoryCount.h"

class QBarCategoryAxis;
class QBarSeries;

namespace stats {

// The count axis from 0 to `max` with a tick every `step`: whole numbers only, at most five
// steps, the step 1, 2 or 5 times a power of ten, and `max` the first multiple of it that holds
// `largest` (1 when nothing was counted).
struct CountAxis {
    int max = 1;
    int step = 1;
};
CountAxis CountAxisFor(int largest);

// Bars of the seven categories for each township, under the seven-category table: the totals
// of a count read at a glance. Empty until the first count.
class StatisticsChart : public QChartView {
    Q_OBJECT
public:
    explicit StatisticsChart(QWidget* parent = nullptr);

    // Replaces the bars with `totals`.
    void SetTotals(const TownshipTotals& totals);
    const TownshipTotals& Totals() const { return m_totals; }
    QBarSeries* Series() const { return m_series; }

    // Renders the chart at its current size into a PNG file; false when it cannot be written.
    bool SavePng(const QString& path);

private:
    // Each township's name under its bars, broken into lines that fit the room of one township,
    // so that a county of many townships shows every name whole at any width.
    void WrapTownLabels();

    TownshipTotals m_totals;
    QBarSeries* m_series = nullptr;
    QBarCategoryAxis* m_towns = nullptr;
    int m_perLine = 0;  // characters on a line of the labels now shown; 0: one line
};

// `name` broken into lines of at most `perLine` characters (rich text, escaped); as it is when
// it fits or `perLine` is below 1.
QString WrappedLabel(const QString& name, int perLine);

}  // namespace stats
