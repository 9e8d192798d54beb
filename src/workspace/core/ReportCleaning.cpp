/*
 * Strips a fixed set of characters from report cells and drops rows left with too few filled
 * cells. CleaningNeedOf predicts the stripping without copying, and FirstCharWithoutGbkForm finds
 * text that GBK cannot encode.
 */
#include "workspace/core/ReportCleaning.h"

#include "platform/GbkText.h"

namespace workspace {

namespace {

bool IsRemoved(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'\r':
    case u'\n':
    case u'"':
    case u'\'':
    case u'\\':
    case 0xE073:
        return true;
    default:
        return false;
    }
}

}  // namespace

QString CleanReportText(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && !IsRemoved(text.at(first)))
        ++first;
    if (first == text.size())
        return text;  // the usual case: nothing to remove, no copy
    // Index `first` holds a removed character, so copying resumes after it: "a b" gives first 1,
    // prefix "a", result "ab".
    QString out = text.left(first);
    out.reserve(text.size());
    for (qsizetype i = first + 1; i < text.size(); ++i) {
        if (!IsRemoved(text.at(i)))
            out.append(text.at(i));
    }
    return out;
}

CleaningNeed CleaningNeedOf(QStringView text)
{
    CleaningNeed need;
    // `empty` stays true only when every character would go; empty text gives changes false, empty
    // true.
    for (const QChar c : text) {
        if (IsRemoved(c))
            need.changes = true;
        else
            need.empty = false;
    }
    return need;
}

std::vector<int> CleanReportRows(ReportRows& rows)
{
    std::vector<int> removed;
    ReportRows kept;
    kept.reserve(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        QStringList& row = rows[r];
        int filled = 0;
        for (QString& cell : row) {
            cell = CleanReportText(cell);
            if (!cell.isEmpty())
                ++filled;
        }
        // Cells are counted after cleaning, so a cell of only spaces is empty; a row with just
        // township and school (2) is removed.
        if (filled < kMinFilledCells)
            removed.push_back(static_cast<int>(r));
        else
            kept.push_back(std::move(row));
    }
    rows = std::move(kept);
    return removed;
}

QString FirstCharWithoutGbkForm(QStringView text)
{
    // ASCII and the CJK ideographs U+4E00 to U+9FA5 are all in GBK: most cells need no encoding.
    bool common = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Any other character, such as U+00E9, sends the whole text through the encoder.
        if (u >= 0x80 && (u < 0x4E00 || u > 0x9FA5)) {
            common = false;
            break;
        }
    }
    if (common)
        return QString();
    const platform::GbkBytes encoded = platform::EncodeGbk(text.toString());
    return encoded.ok ? QString() : encoded.badChar;
}

}  // namespace workspace
