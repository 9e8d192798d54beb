#include "workspace/core/AmountMerge.h"

#include <QHash>

namespace workspace {

qint64 LeadingAmount(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t' || text.at(i) == u'\n' ||
                               text.at(i) == u'\r' || text.at(i) == u'\v' || text.at(i) == u'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        // Beyond any real amount; kept from overflowing rather than wrapping round.
        if (value < (qint64(1) << 58))
            value = value * 10 + (text.at(i).unicode() - u'0');
    }
    return negative ? -value : value;
}

AmountMergeResult MergeAmountRows(const std::vector<QStringList>& rows, int idColumn, int amountColumn)
{
    AmountMergeResult result;
    // Each ID's merged records by position; a row joins the first of them whose column 0
    // differs from its own, as a walk over every earlier record in order would find.
    QHash<QString, std::vector<size_t>> groups;
    std::vector<qint64> totals;
    for (const QStringList& row : rows) {
        const QString id = row.value(idColumn);
        bool merged = false;
        if (!id.isEmpty()) {
            std::vector<size_t>& records = groups[id.toCaseFolded()];
            for (size_t k : records) {
                if (result.mergedRows[k].value(0).compare(row.value(0), Qt::CaseInsensitive) != 0) {
                    totals[k] += LeadingAmount(row.value(amountColumn));
                    result.mergedRows[k][amountColumn] = QString::number(totals[k]);
                    result.splitRows.push_back(row);
                    merged = true;
                    break;
                }
            }
            if (!merged)
                records.push_back(result.mergedRows.size());
        }
        if (!merged) {
            result.mergedRows.push_back(row);
            totals.push_back(LeadingAmount(row.value(amountColumn)));
        }
    }
    return result;
}

QString MergeColumnsProblem(const QString& idText, const QString& amountText, int columns, int* idColumn,
                            int* amountColumn)
{
    bool idOk = false, amountOk = false;
    const int id = idText.trimmed().toInt(&idOk);
    const int amount = amountText.trimmed().toInt(&amountOk);
    if (!idOk || !amountOk)
        return QStringLiteral("请输入列号(整数).");
    if (id < 0 || id >= columns || amount < 0 || amount >= columns)
        return QStringLiteral("列号应在 0 到 %1 之间.").arg(columns - 1);
    *idColumn = id;
    *amountColumn = amount;
    return QString();
}

}  // namespace workspace
