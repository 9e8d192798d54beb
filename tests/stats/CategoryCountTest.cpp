#include <gtest/gtest.h>

#include "stats/core/CategoryCount.h"
#include "workspace/core/ColumnTypes.h"

using namespace stats;

namespace {

const QString kGrade1 = QStringLiteral("小学一年级");
const QString kThird = QStringLiteral("三农村低保家庭学生");

// The count's input as the window copies it: its two header rows, `schools`, the main grid's rows.
CountInput Input(const std::vector<UnitName>& schools, const std::vector<DataRow>& rows)
{
    CountInput in;
    for (int c = kFirstCountColumn; c < kStatsColumns; ++c) {
        in.categories << CategoryOfColumn(c);
        in.grades << GradeOfColumn(c);
    }
    in.schools = schools;
    in.rows = rows;
    return in;
}

int At(const CountResult& r, size_t school, int col)
{
    return r.counts.at(school * kCountColumns + size_t(col - kFirstCountColumn));
}

// The columns of one school that hold a number, as "column=count".
QStringList Filled(const CountResult& r, size_t school)
{
    QStringList out;
    for (int c = kFirstCountColumn; c < kStatsColumns; ++c)
        if (!CountText(At(r, school, c)).isEmpty())
            out << QStringLiteral("%1=%2").arg(c).arg(At(r, school, c));
    return out;
}

}  // namespace

TEST(CategoryCount, HeaderBlocksFollowTheChoiceLists)
{
    EXPECT_EQ(CategoryOfColumn(2), workspace::PovertyTypeChoices().first());
    EXPECT_EQ(CategoryOfColumn(17), workspace::PovertyTypeChoices().first());
    EXPECT_EQ(CategoryOfColumn(18), QStringLiteral("二家庭经济困难残疾学生"));
    EXPECT_EQ(CategoryOfColumn(113), QStringLiteral("七大病(癌症)家庭学生"));
    EXPECT_EQ(GradeOfColumn(35), kGrade1);
    EXPECT_EQ(GradeOfColumn(113), QStringLiteral("中职三"));
    EXPECT_EQ(CategoryOfColumn(35), kThird);
    EXPECT_TRUE(CategoryOfColumn(1).isEmpty());
    EXPECT_TRUE(GradeOfColumn(114).isEmpty());
}

TEST(CategoryCount, RowsCountIntoTheirSchoolGradeAndCategoryOnly)
{
    const std::vector<UnitName> schools{{"A", "B"}, {"A", "C"}, {"D", "B"}};
    const std::vector<DataRow> rows{
        {"A", "B", kGrade1, kThird},                          // the third block's second column
        {"A", "B", kGrade1, kThird},
        {"A", "B", QStringLiteral("学前"), QStringLiteral("七大病(癌症)家庭学生")},
        {"A", "B", kGrade1 + QLatin1Char(' '), kThird},       // written differently: nowhere
        {"A", "B", QString(), kThird},                        // no grade: nowhere
        {"A", "B", kGrade1, QStringLiteral("三农村低保家庭学生（新）")},
        {"A", "X", kGrade1, kThird},                          // a school without an account
        {"D", "B", QStringLiteral("中职三"), QStringLiteral("一建档立卡经济困难学生")},
    };
    const CountResult r = CountCategories(Input(schools, rows));
    ASSERT_FALSE(r.cancelled);
    ASSERT_EQ(r.counts.size(), 3u * 112u);
    EXPECT_EQ(Filled(r, 0), QStringList({"35=2", "98=1"}));
    EXPECT_EQ(Filled(r, 1), QStringList());  // 112 empty cells, not 0
    EXPECT_EQ(Filled(r, 2), QStringList({"17=1"}));
    EXPECT_EQ(CountText(0), QString());
    EXPECT_EQ(CountText(12), QStringLiteral("12"));
}

TEST(CategoryCount, JoinedTextsNeverMatchAnotherSchool)
{
    const QChar sep = KeySeparator();
    struct Case {
        const char* what;
        UnitName school;
        DataRow row;
    };
    const Case cases[] = {
        // Without a separator 城关 + 一小学 and 城关一 + 小学 read the same.
        {"township and school shift", {"城关", "一小学"}, {"城关一", "小学", kGrade1, kThird}},
        {"school and grade shift", {"城关", "一小"}, {"城关", "一", QStringLiteral("小") + kGrade1, kThird}},
        // A data text holding the separator adds one more: the key cannot line up.
        {"separator in a data text", {"城关", "一小"}, {QStringLiteral("城关") + sep + QStringLiteral("一小"), QString(), kGrade1, kThird}},
        // A table name holding it could line up with a data row split elsewhere, so it counts nothing.
        {"separator in a school name", {"城关", QStringLiteral("一小") + sep + kGrade1},
         {"城关", "一小", kGrade1 + sep + QStringLiteral("学前"), kThird}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CountResult r = CountCategories(Input({c.school}, {c.row}));
        EXPECT_EQ(Filled(r, 0), QStringList());
    }
    // The row still counts for its own school.
    const CountResult own = CountCategories(Input({{"城关", "一小学"}, {"城关一", "小学"}}, {cases[0].row}));
    EXPECT_EQ(Filled(own, 0), QStringList());
    EXPECT_EQ(Filled(own, 1), QStringList({"35=1"}));
}

TEST(CategoryCount, StopsWhenCancelled)
{
    std::vector<DataRow> rows(10000, DataRow{"A", "B", kGrade1, kThird});
    std::atomic<bool> cancel{true};
    const CountResult r = CountCategories(Input({{"A", "B"}}, rows), &cancel);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.counts.empty());
}

TEST(CategoryCount, TownshipTotalsAddGradesPerCategory)
{
    const std::vector<UnitName> schools{{"甲镇", "一小"}, {"乙镇", "二小"}, {"甲镇", "三小"}};
    std::vector<int> counts(3 * 112, 0);
    counts[0 * 112 + 0] = 2;    // 甲镇 一小, category 1, 学前
    counts[0 * 112 + 15] = 1;   // category 1, 中职三
    counts[2 * 112 + 33] = 4;   // 甲镇 三小, category 3
    counts[1 * 112 + 111] = 5;  // 乙镇, category 7
    const TownshipTotals t = TotalsByTownship(schools, counts);
    EXPECT_EQ(t.towns, QStringList({"甲镇", "乙镇"}));
    ASSERT_EQ(t.totals.size(), 2u);
    EXPECT_EQ(t.totals[0], (std::array<int, 7>{3, 0, 4, 0, 0, 0, 0}));
    EXPECT_EQ(t.totals[1], (std::array<int, 7>{0, 0, 0, 0, 0, 0, 5}));
}
