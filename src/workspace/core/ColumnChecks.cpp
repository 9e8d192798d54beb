/*
 * Checks a grid column's cells against a ColumnRule and returns one verdict per cell: a whole
 * column at once, a single ID cell after an edit, or the ID numbers that repeat. ID texts are put
 * through UpperAscii before IsValidIdNumber sees them or they are counted, so all three paths
 * judge the same letter case.
 */
#include "workspace/core/ColumnChecks.h"

#include <QHash>

#include "workspace/core/IdNumber.h"

namespace workspace {

namespace {

CellMark IdMark(const QString& upperCased)
{
    // Only ever given texts already upper-cased by its callers.
    return IsValidIdNumber(upperCased) ? CellMark::Clear : CellMark::Error;
}

}  // namespace

std::vector<CellVerdict> CheckColumn(const ColumnRule& rule, QStringList& texts)
{
    // Every verdict starts as None, which is all a Plain column returns.
    std::vector<CellVerdict> out(static_cast<size_t>(texts.size()));
    switch (rule.kind) {
    case ColumnKind::Plain:
        break;
    case ColumnKind::IdNumber:
    case ColumnKind::UniqueIdNumber:
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // An empty ID cell keeps None, so it is neither validated nor rewritten.
            if (texts.at(i).isEmpty())
                continue;
            texts[i] = UpperAscii(texts.at(i));
            out[static_cast<size_t>(i)].mark = IdMark(texts.at(i));
        }
        break;
    case ColumnKind::Required:
        for (qsizetype i = 0; i < texts.size(); ++i)
            out[static_cast<size_t>(i)].mark = texts.at(i).isEmpty() ? CellMark::Error : CellMark::Clear;
        break;
    case ColumnKind::Choice:
        for (qsizetype i = 0; i < texts.size(); ++i) {
            CellVerdict& v = out[static_cast<size_t>(i)];
            // Exact match only: a null list, or a stray blank, makes the cell a red drop-down.
            if (rule.choices && rule.choices->contains(texts.at(i))) {
                v.mark = CellMark::Clear;
            } else {
                v.mark = CellMark::Error;
                v.toCombo = true;
            }
        }
        break;
    }
    return out;
}

CellMark RecheckIdNumber(QString& text)
{
    text = UpperAscii(text);
    // Unlike CheckColumn, an emptied cell gets Clear rather than None, so its old red mark is
    // removed.
    return text.isEmpty() ? CellMark::Clear : IdMark(text);
}

std::vector<int> DuplicateIndexes(const QStringList& texts)
{
    // Empty texts leave an empty key, which the second pass skips: "a1", "A1", "" count A1 twice
    // and give indexes 0 and 1.
    std::vector<QString> keys(static_cast<size_t>(texts.size()));
    QHash<QString, int> counts;
    counts.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (texts.at(i).isEmpty())
            continue;
        keys[static_cast<size_t>(i)] = UpperAscii(texts.at(i));
        ++counts[keys[static_cast<size_t>(i)]];
    }
    std::vector<int> out;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString& key = keys[static_cast<size_t>(i)];
        if (!key.isEmpty() && counts.value(key) > 1)
            out.push_back(static_cast<int>(i));
    }
    return out;
}

}  // namespace workspace
