/*
 * Reads money texts into exact decimal amounts, adds them and writes them back, and merges rows
 * that share an ID number. A DecimalAmount is `units` scaled down by `scale` decimal places.
 * ParseAmount, AddAmounts and AmountText form the path each merged total takes. MergeAmountRows
 * reads a row's amount only when that row takes part in a merge. MergeColumnsProblem checks the
 * two column numbers the dialog collects.
 */
#include "workspace/core/AmountMerge.h"

#include <QHash>

namespace workspace {

namespace {

// 18 digits always fit in a qint64, whatever the scale.
constexpr int kMaxDigits = 18;

// The ASCII blanks plus the ideographic space U+3000.
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x3000);
}

// Raises the scale one decimal place at a time. For example, 125 at scale 1 becomes 12500 at scale
// 3. The function fails on overflow, and an amount already at or above `scale` is returned
// unchanged.
bool Rescale(const DecimalAmount& a, int scale, qint64* units)
{
    qint64 value = a.units;
    for (int s = a.scale; s < scale; ++s)
        if (__builtin_mul_overflow(value, qint64(10), &value))
            return false;
    *units = value;
    return true;
}

}  // namespace

// Accepts an optional sign, digits with comma groups of three before the point, and at most one
// point. "1,234.50" gives units 123450 at scale 2, ".5" gives 5 at scale 1, and "5." gives 5 at
// scale 0. A blank text gives zero and succeeds. "12,34", "1234,567", "- 5" and a comma after the
// point all fail.
bool ParseAmount(const QString& text, DecimalAmount* amount)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && IsBlank(text.at(begin)))
        ++begin;
    while (end > begin && IsBlank(text.at(end - 1)))
        --end;
    DecimalAmount out;
    if (begin == end) {
        *amount = out;
        return true;
    }
    bool negative = false;
    if (text.at(begin) == u'+' || text.at(begin) == u'-')
        negative = text.at(begin++) == u'-';

    int digits = 0;
    int intDigits = 0;
    int groupDigits = -1;  // digits since the last comma; -1 before any comma
    bool point = false;
    for (qsizetype i = begin; i < end; ++i) {
        const QChar c = text.at(i);
        if (c >= u'0' && c <= u'9') {
            // Every digit counts toward the cap, including leading zeros and digits after the
            // point.
            if (++digits > kMaxDigits)
                return false;
            out.units = out.units * 10 + (c.unicode() - u'0');
            if (point) {
                ++out.scale;
            } else {
                ++intDigits;
                // For example, "1,2345" fails at its fourth digit after the comma.
                if (groupDigits >= 0 && ++groupDigits > 3)
                    return false;
            }
        } else if (c == u',' && !point) {
            // A separator stands after one to three digits and before exactly three.
            if (intDigits == 0 || (groupDigits >= 0 && groupDigits != 3) || (groupDigits < 0 && intDigits > 3))
                return false;
            groupDigits = 0;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // The last group must also have exactly three digits, so "1,23" fails.
    if (digits == 0 || (groupDigits >= 0 && groupDigits != 3))
        return false;
    if (negative)
        out.units = -out.units;
    *amount = out;
    return true;
}

// Both amounts are brought to the larger scale before adding. For example, 1.5 (15, scale 1) plus
// 2.25 (225, scale 2) gives 150 + 225 = 375 at scale 2. `sum` may be one of the inputs, because
// both are read before it is written. On failure `sum` is left untouched.
bool AddAmounts(const DecimalAmount& a, const DecimalAmount& b, DecimalAmount* sum)
{
    const int scale = std::max(a.scale, b.scale);
    qint64 x = 0, y = 0, total = 0;
    if (!Rescale(a, scale, &x) || !Rescale(b, scale, &y) || __builtin_add_overflow(x, y, &total))
        return false;
    *sum = {total, scale};
    return true;
}

// Inserts the point `scale` digits from the right, padding with zeros first, and keeps trailing
// zeros. For example, 5 at scale 3 becomes "0005" and then "0.005", and -120 at scale 2 becomes
// "-1.20".
QString AmountText(const DecimalAmount& amount)
{
    const bool negative = amount.units < 0;
    // The magnitude as unsigned, so that the smallest qint64 has one too.
    const quint64 magnitude = negative ? quint64(0) - quint64(amount.units) : quint64(amount.units);
    QString digits = QString::number(magnitude);
    if (amount.scale > 0) {
        if (digits.size() <= amount.scale)
            digits = QString(amount.scale - digits.size() + 1, u'0') + digits;
        digits.insert(digits.size() - amount.scale, u'.');
    }
    return negative && magnitude != 0 ? u'-' + digits : digits;
}

// Rows with an empty ID are never merged. A row whose ID matches earlier records joins the first
// one whose column 0 differs, and is added to splitRows. For example, [A, X, 10], [B, x, 5], [A,
// X, 1] gives record 0 with amount "15" and a new record for the third row. On a bad amount or an
// overflow, the function returns at once with `error` set and the rows built so far.
AmountMergeResult MergeAmountRows(const std::vector<QStringList>& rows, int idColumn, int amountColumn)
{
    AmountMergeResult result;
    // Each ID's merged records by position; a row joins the first of them whose column 0
    // differs from its own, as a walk over every earlier record in order would find.
    QHash<QString, std::vector<size_t>> groups;
    struct Total {
        size_t row;  // the index in `rows` of the record's own row
        DecimalAmount sum;
        bool counted = false;  // its own amount has been read into `sum`
    };
    std::vector<Total> totals;
    auto amountOf = [&](size_t index, DecimalAmount* amount) {
        // A row too short for the amount column reads as empty, which parses as zero. The message
        // gives the row number counting from 1.
        const QString text = rows[index].value(amountColumn);
        if (ParseAmount(text, amount))
            return true;
        result.error = QStringLiteral("第 %1 行第 %2 列的“%3”不是金额, 请改正后再合并.")
                           .arg(index + 1)
                           .arg(amountColumn)
                           .arg(text);
        return false;
    };
    for (size_t index = 0; index < rows.size(); ++index) {
        const QStringList& row = rows[index];
        const QString id = row.value(idColumn);
        bool merged = false;
        if (!id.isEmpty()) {
            // An ID seen for the first time gets an empty record list here.
            std::vector<size_t>& records = groups[id.toCaseFolded()];
            for (size_t k : records) {
                if (result.mergedRows[k].value(0).compare(row.value(0), Qt::CaseInsensitive) == 0)
                    continue;
                // A row's amount is read once it is added to or added: a lone row is written as it is.
                Total& total = totals[k];
                if (!total.counted && !amountOf(total.row, &total.sum))
                    return result;
                total.counted = true;
                DecimalAmount added;
                if (!amountOf(index, &added))
                    return result;
                if (!AddAmounts(total.sum, added, &total.sum)) {
                    result.error = QStringLiteral("第 %1 行第 %2 列: 合计金额太大, 无法合并.").arg(index + 1).arg(amountColumn);
                    return result;
                }
                result.mergedRows[k][amountColumn] = AmountText(total.sum);
                result.splitRows.push_back(row);
                merged = true;
                break;
            }
            if (!merged)
                records.push_back(result.mergedRows.size());
        }
        if (!merged) {
            // `totals` and `mergedRows` grow together, so index k names the same record in both.
            totals.push_back({index, {}, false});
            result.mergedRows.push_back(row);
        }
    }
    return result;
}

// The texts are trimmed and read as integers, which must lie from 0 to columns-1 and differ from
// each other. The outputs are written only on success, when the result is empty. With 5 columns,
// "5" is rejected with a message naming 4.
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
    if (id == amount)
        return QStringLiteral("身份证号列和金额列不能是同一列.");
    *idColumn = id;
    *amountColumn = amount;
    return QString();
}

}  // namespace workspace
