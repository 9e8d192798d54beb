/*
 * Counts data rows for each school account and each grade and category column of the
 * seven-category table. Each row becomes a text key of town, school, grade and category joined by
 * a separator, counted in a hash. Each school's keys are then rebuilt for every table column and
 * looked up, filling a flat vector of kCountColumns entries per school. TotalsByTownship folds
 * that vector into one sum per township and category. An atomic flag can stop the count between
 * rows or schools.
 */
#include "stats/core/CategoryCount.h"

#include <QHash>

#include "workspace/core/ColumnTypes.h"

namespace stats {

QString CategoryOfColumn(int col)
{
    // Columns come in blocks of kGradeCount per category from kFirstCountColumn. Column
    // kFirstCountColumn + kGradeCount + 2 is category 1, grade 2.
    const int block = (col - kFirstCountColumn) / kGradeCount;
    // `col` is checked separately because integer division truncates toward zero: a column just
    // below kFirstCountColumn would otherwise land in block 0.
    if (col < kFirstCountColumn || block >= kCategoryCount)
        return {};
    return workspace::PovertyTypeChoices().at(block);
}

QString GradeOfColumn(int col)
{
    if (col < kFirstCountColumn || col >= kStatsColumns)
        return {};
    return workspace::GradeChoices().at((col - kFirstCountColumn) % kGradeCount);
}

QChar KeySeparator()
{
    return QChar(0xFFFF);  // a noncharacter: no GBK form, never typed
}

QString CountKey(const QString& town, const QString& school, const QString& grade, const QString& category)
{
    const QChar sep = KeySeparator();
    QString key;
    // The three extra units hold the three separators.
    key.reserve(town.size() + school.size() + grade.size() + category.size() + 3);
    key.append(town).append(sep).append(school).append(sep).append(grade).append(sep).append(category);
    return key;
}

CountResult CountCategories(const CountInput& input, const std::atomic<bool>* cancel)
{
    CountResult out;
    // A null flag never stops; only the flag's value matters, so a relaxed load is enough.
    auto stopped = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };

    QHash<QString, int> perKey;
    perKey.reserve(qsizetype(input.rows.size() / 4 + 16));
    size_t n = 0;
    for (const DataRow& row : input.rows) {
        // The flag is checked once every 4096 rows. A stop returns with no counts.
        if ((++n & 0xFFF) == 0 && stopped()) {
            out.cancelled = true;
            return out;
        }
        // operator[] inserts 0 for a new key before the increment.
        ++perKey[CountKey(row.town, row.school, row.grade, row.category)];
    }

    const QChar sep = KeySeparator();
    // Only columns that have both a grade and a category text are looked up.
    const int columns = int(std::min(input.grades.size(), input.categories.size()));
    std::vector<bool> columnUsable(size_t(kCountColumns), false);
    for (int c = 0; c < columns && c < kCountColumns; ++c)
        columnUsable[size_t(c)] = !input.grades[c].contains(sep) && !input.categories[c].contains(sep);

    // Zero-filled, so schools and columns with no matching key stay 0.
    out.counts.assign(input.schools.size() * size_t(kCountColumns), 0);
    for (size_t s = 0; s < input.schools.size(); ++s) {
        // Checked once per school. A stop clears the counts already made, so nothing partial is
        // returned.
        if (stopped()) {
            out.cancelled = true;
            out.counts.clear();
            return out;
        }
        const UnitName& unit = input.schools[s];
        // A table-side text holding the separator could split differently from a data key.
        if (unit.town.contains(sep) || unit.school.contains(sep))
            continue;
        const QString prefix = unit.town + sep + unit.school + sep;
        QString key;
        for (int c = 0; c < columns && c < kCountColumns; ++c) {
            if (!columnUsable[size_t(c)])
                continue;
            // resize(0) keeps the key's buffer for the next column.
            key.resize(0);
            key.append(prefix).append(input.grades[c]).append(sep).append(input.categories[c]);
            const auto hit = perKey.constFind(key);
            if (hit != perKey.cend())
                out.counts[s * size_t(kCountColumns) + size_t(c)] = hit.value();
        }
    }
    return out;
}

QString CountText(int count)
{
    // A zero count shows as an empty cell.
    return count ? QString::number(count) : QString();
}

TownshipTotals TotalsByTownship(const std::vector<UnitName>& schools, const std::vector<int>& counts)
{
    TownshipTotals out;
    QHash<QString, int> index;
    for (size_t s = 0; s < schools.size(); ++s) {
        // Townships are listed in order of first appearance, and schools with the same town name
        // add into one entry.
        auto it = index.constFind(schools[s].town);
        int t;
        if (it == index.cend()) {
            t = int(out.towns.size());
            index.insert(schools[s].town, t);
            out.towns << schools[s].town;
            out.totals.push_back({});
        } else {
            t = it.value();
        }
        for (int c = 0; c < kCountColumns; ++c) {
            const size_t i = s * size_t(kCountColumns) + size_t(c);
            // Entries beyond a short `counts` add nothing.
            if (i < counts.size())
                out.totals[size_t(t)][size_t(c / kGradeCount)] += counts[i];
        }
    }
    return out;
}

}  // namespace stats
