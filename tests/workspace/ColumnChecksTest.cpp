/*
 * Tests the cell checks of the workspace grid. These cover the ID number rule applied to a text's
 * GBK bytes, the lookup from a table's column list to a column keyword and from a keyword to its
 * rule, and a whole-column pass that marks each cell and may rewrite it. They also cover the
 * recheck after one cell is edited and the search for repeated values in a column. The case tables
 * pair inputs with expected marks, which Marks turns into short strings so a failing expectation
 * prints readable lists.
 */
#include <gtest/gtest.h>

#include "TestPrint.h"

#include "db/Schema.h"
#include "workspace/core/ColumnChecks.h"
#include "workspace/core/ColumnTypes.h"
#include "workspace/core/IdNumber.h"

using namespace workspace;

namespace {

// Maps each verdict to -, white, red or green (green for any other mark), adding +combo when the
// cell is to become a choice list; for example, an Error verdict with toCombo set gives red+combo.
QStringList Marks(const std::vector<CellVerdict>& verdicts)
{
    QStringList out;
    for (const CellVerdict& v : verdicts) {
        QString m = v.mark == CellMark::None ? "-" : v.mark == CellMark::Clear ? "white" : v.mark == CellMark::Error ? "red" : "green";
        if (v.toCombo)
            m += "+combo";
        out << m;
    }
    return out;
}

}  // namespace

TEST(IdNumber, CheckCharacterRuleOnGbkBytes)
{
    struct Case {
        const char16_t* text;
        bool valid;
    } cases[] = {
        {u"44030419800101005X", true},
        {u"44030419800101005x", false},  // exact: callers upper-case first
        {u"440304198001010050", false},
        {u"440304198001010059", false},
        {u"440304800101005", false},      // the old 15-character number
        {u"11010519491231002X", true},
        {u"110105194912310021", false},
        // Letters count by their codes minus 48: A is 17, so the weighted sum is 17*7+0 = 119,
        // 119 % 11 = 9, check character 3.
        {u"A00000000000000003", true},
        {u"A00000000000000004", false},
        // Nine double-byte characters are 18 bytes, but their codes make the sum negative.
        {u"张三李四王五赵六钱", false},
        {u"", false},
        {u"44030419800101005X ", false},
        {u"😀030419800101005X", false},  // no GBK form
    };
    // Each case prints its own text on failure, so the failing row can be found.
    for (const Case& c : cases)
        EXPECT_EQ(IsValidIdNumber(QString::fromUtf16(c.text)), c.valid) << QString::fromUtf16(c.text).toStdString();
    // The lower-case case that fails above passes once UpperAscii has turned its x into X.
    EXPECT_TRUE(IsValidIdNumber(UpperAscii(QStringLiteral("44030419800101005x"))));
    EXPECT_EQ(UpperAscii(QStringLiteral("ab张ｘz1")), QStringLiteral("AB张ｘZ1"));  // full-width letters stay
}

TEST(ColumnTypes, LookupByTableAndColumnWithEmptyKeywordForUnknowns)
{
    QMap<QString, QStringList> map;
    // The key is the table name with info appended, and its list gives the keywords of columns 1,
    // 2 and so on in order.
    map.insert(QStringLiteral("表_甲info"), {db::keyword::Required, db::keyword::UniqueId});
    EXPECT_EQ(ColumnTypeOf(map, QStringLiteral("表_甲"), 1), db::keyword::Required);
    EXPECT_EQ(ColumnTypeOf(map, QStringLiteral("表_甲"), 2), db::keyword::UniqueId);
    EXPECT_EQ(ColumnTypeOf(map, QStringLiteral("表_甲"), 3), QString());  // beyond the list
    // Columns count from 1, so column 0 has no keyword.
    EXPECT_EQ(ColumnTypeOf(map, QStringLiteral("表_甲"), 0), QString());
    EXPECT_EQ(ColumnTypeOf(map, QStringLiteral("表_乙"), 1), QString());  // listed later, no entry
    EXPECT_EQ(ColumnTypeOf(map, QString(), 1), QString());                // no table chosen

    EXPECT_EQ(RuleFor(QStringLiteral("身份证")).kind, ColumnKind::IdNumber);
    // choices is compared by address: the rule points at the shared list that GradeChoices
    // returns, not at a copy of it.
    EXPECT_EQ(RuleFor(QStringLiteral("年级")).choices, &GradeChoices());
    EXPECT_EQ(RuleFor(QStringLiteral("学段")).choices, &StageChoices());
    EXPECT_EQ(RuleFor(QStringLiteral("贫困类型")).choices, &PovertyTypeChoices());
    EXPECT_EQ(RuleFor(QStringLiteral("年级 ")).kind, ColumnKind::Plain);  // exact comparison
    EXPECT_EQ(RuleFor(QString()).kind, ColumnKind::Plain);
    EXPECT_EQ(GradeChoices().size(), 16);
    EXPECT_EQ(StageChoices().size(), 5);
    EXPECT_EQ(PovertyTypeChoices().size(), 7);
    EXPECT_EQ(PovertyTypeChoices().last(), QStringLiteral("七大病(癌症)家庭学生"));
}

TEST(ColumnChecks, WholeColumnPassByKind)
{
    // For each keyword: an ID cell that fails is red and one that passes is white, and an empty ID
    // is left unmarked. Required cells are red only when empty, and a lone blank counts as filled.
    // Choice columns mark anything outside their list red with +combo, empty and trailing-blank
    // texts included. Number and text keywords leave every cell unmarked.
    struct Case {
        const char* keyword;
        QStringList texts;
        QStringList marks;
        QStringList after;
    } cases[] = {
        {"身份证",
         {"44030419800101005x", "", "440304800101005", "44030419800101005Y"},
         {"white", "-", "red", "red"},
         {"44030419800101005X", "", "440304800101005", "44030419800101005Y"}},
        {"身份证不重复", {"44030419800101005X", ""}, {"white", "-"}, {"44030419800101005X", ""}},
        {"非空", {"张三", "", " "}, {"white", "red", "white"}, {"张三", "", " "}},
        {"年级",
         {"高一", "", "小学一年级 ", "初一"},
         {"white", "red+combo", "red+combo", "red+combo"},
         {"高一", "", "小学一年级 ", "初一"}},
        {"学段", {"小学", "小学一年级"}, {"white", "red+combo"}, {"小学", "小学一年级"}},
        {"贫困类型", {"七大病(癌症)家庭学生", "七大病（癌症）家庭学生"}, {"white", "red+combo"},
         {"七大病(癌症)家庭学生", "七大病（癌症）家庭学生"}},
        {"数值", {"abc", ""}, {"-", "-"}, {"abc", ""}},
        {"文本类型", {"abc"}, {"-"}, {"abc"}},
        {"", {""}, {"-"}, {""}},
    };
    for (Case& c : cases) {
        // CheckColumn may rewrite the texts in place, so each case works on a copy and compares it
        // with after; only the ID column changes anything there.
        QStringList texts = c.texts;
        EXPECT_EQ(Marks(CheckColumn(RuleFor(QString::fromUtf8(c.keyword)), texts)), c.marks) << c.keyword;
        EXPECT_EQ(texts, c.after) << c.keyword;
    }

    // After an edit an emptied ID cell turns white; a lower-case x is upper-cased and passes.
    QString text;
    EXPECT_EQ(RecheckIdNumber(text), CellMark::Clear);
    text = QStringLiteral("44030419800101005x");
    EXPECT_EQ(RecheckIdNumber(text), CellMark::Clear);
    EXPECT_EQ(text, QStringLiteral("44030419800101005X"));
    // Seventeen characters are too short for the rule, so the recheck gives Error.
    text = QStringLiteral("44030419800101005");
    EXPECT_EQ(RecheckIdNumber(text), CellMark::Error);
}

TEST(ColumnChecks, DuplicatesIgnoreLetterCaseAndEmptyCells)
{
    // Expected indexes: 0 and 3 differ only in x against X; 2, 5 and 6 repeat exactly; 7 and 8
    // repeat a non-ID text. 1 and 4 are empty and never count, although they repeat.
    const QStringList texts = {"44030419800101005x", "", "11010519491231002X", "44030419800101005X", "",
                               "11010519491231002X", "11010519491231002X", "张三", "张三"};
    EXPECT_EQ(DuplicateIndexes(texts), (std::vector<int>{0, 2, 3, 5, 6, 7, 8}));
    // With no repeat the result is an empty list, not a list of every index.
    EXPECT_TRUE(DuplicateIndexes({"a", "b", ""}).empty());
    // Only ASCII letters fold: full-width ones are other characters.
    EXPECT_TRUE(DuplicateIndexes({"ｘ", "Ｘ"}).empty());
}
