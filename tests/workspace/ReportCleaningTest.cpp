/*
 * Checks the report-cleaning helpers and the report log. CleanReportText strips characters such as
 * apostrophes, quotes, backslashes, line breaks and half-width spaces but keeps CJK text and
 * full-width spaces, and CleaningNeedOf must agree with it. CleanReportRows cleans rows in place
 * and drops those left with fewer than three filled cells. FirstCharWithoutGbkForm finds the first
 * character GBK cannot encode, and ReportLogLines prefixes entries with an arrow.
 */
#include <gtest/gtest.h>

#include "TestPrint.h"

#include "workspace/core/ReportCleaning.h"
#include "workspace/core/ReportLog.h"
#include "workspace/core/ReportLogLines.h"

using namespace workspace;

TEST(ReportCleaning, RemovesWholeCharactersOnly)
{
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"O'Brien", u"OBrien"},
        {u"张 三", u"张三"},
        {u"张\u3000三", u"张\u3000三"},  // a full-width space stays
        {u" a\"b\\c\r\nd\ue073e ", u"abcde"},
        {u"乗", u"乗"},                  // GBK 0x81 0x5C: its second byte is no backslash
        {u"高一", u"高一"},
        {u"", u""},
        {u"   ", u""},
    };
    for (const Case& c : cases) {
        const QString in = QString::fromUtf16(c.in), out = QString::fromUtf16(c.out);
        EXPECT_EQ(CleanReportText(in), out);
        // The grid's pass asks first whether a cell needs cleaning at all.
        const CleaningNeed need = CleaningNeedOf(in);
        // The pre-check must agree with the real cleaning: "乗" stays unchanged, so changes is
        // false, while "O'Brien" gives true.
        EXPECT_EQ(need.changes, in != out) << in.toStdString();
        // Emptiness is judged on the cleaned text, so "   " counts as empty although the input is
        // not.
        EXPECT_EQ(need.empty, out.isEmpty()) << in.toStdString();
    }
}

TEST(ReportCleaning, RowsWithFewerThanThreeFilledCellsGo)
{
    ReportRows rows = {
        {"甲镇", "乙校", "", " ", ""},      // township and school only: goes
        {"甲镇", "乙校", "张 三", "", ""},  // one data cell: stays
        {"", "", "a", "b", ""},             // two filled cells: goes
        {"甲镇", "乙校", "'", "\"", "\\"},  // only characters that are removed: goes
        {"", "乙校", "a", "b", ""},
    };
    // Indices are in the original row numbering; row 4 keeps three filled cells without a
    // township, so the township cell is not required.
    EXPECT_EQ(CleanReportRows(rows), (std::vector<int>{0, 2, 3}));
    ASSERT_EQ(rows.size(), 2u);
    // The surviving row is cleaned in place, not only kept.
    EXPECT_EQ(rows[0], QStringList({"甲镇", "乙校", "张三", "", ""}));
    EXPECT_EQ(rows[1], QStringList({"", "乙校", "a", "b", ""}));
}

TEST(ReportCleaning, CharactersWithoutGbkFormAreFound)
{
    EXPECT_EQ(FirstCharWithoutGbkForm(QStringLiteral("张三")), QString());
    EXPECT_EQ(FirstCharWithoutGbkForm(QStringLiteral("abc")), QString());
    // An emoji is a surrogate pair, and the whole pair comes back, not half of it.
    EXPECT_EQ(FirstCharWithoutGbkForm(QString::fromUtf16(u"张😀三")), QString::fromUtf16(u"😀"));
    EXPECT_EQ(FirstCharWithoutGbkForm(QString::fromUtf16(u"김")), QString::fromUtf16(u"김"));
}

TEST(ReportLog, LinesGetTheArrowAndLineBreaksBecomeLines)
{
    EXPECT_EQ(ReportLogEntry(QStringLiteral("a")), QStringLiteral("->   a\r\n"));
    ReportLogLines log;
    log.AppendReportLine(QStringLiteral("一"));
    // LF and CRLF both split the entry, and a piece already starting with the arrow gets no second
    // one.
    log.AppendReportLine(QStringLiteral("二\n三\r\n->   四"));
    EXPECT_EQ(log.Lines(), QStringList({"->   一", "->   二", "三", "->   四"}));
    log.ClearReportLog();
    EXPECT_TRUE(log.Lines().isEmpty());
}
