/*
 * Checks the statement builder and the session against the live test database. Values go through
 * Format into a GBK table and must read back unchanged, and the bytes Format produces must decode
 * from GBK to the expected statement. Identifiers with separators, spaces, brackets or quotes are
 * refused by CheckIdentifier and by Execute before anything is sent. Text with no GBK form fails,
 * and the schema name helpers are checked without a server.
 */
#include <QStringDecoder>
#include <gtest/gtest.h>

#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "support/TestDatabase.h"

using namespace db;

TEST(SqlText, ValuesRoundTripExactly)
{
    // The table uses the GBK character set, so each value must survive conversion on the server as
    // well as the escaping done by Format.
    testsupport::AdminExec(QStringLiteral("DROP TABLE IF EXISTS rt; CREATE TABLE rt (n INT, v text) DEFAULT CHARSET=gbk"));
    // Quotes, a lone backslash and one ending the text, text that would close the statement,
    // printf-like markers, CR, LF and tab, the \x1a character, a null QString and full-width
    // punctuation.
    const QStringList nasty = {
        QStringLiteral("'"), QStringLiteral("\\"), QStringLiteral("\\'"), QStringLiteral("乗"),
        QStringLiteral("结尾是反斜杠\\"), QStringLiteral("乗'; DROP TABLE rt; -- "),
        QStringLiteral("\"双引号\""), QStringLiteral("%s%d"), QStringLiteral("行一\r\n行二\t制表"),
        QStringLiteral("a\x1a" "b"), QString(), QStringLiteral("（全角）、张三‘’“”"),
    };
    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    for (int i = 0; i < nasty.size(); ++i) {
        SqlText sql = Format(session, QStringLiteral("INSERT INTO rt (n,v) VALUES(%d,'%s')"),
                             {SqlArg::Int(i), SqlArg::Value(nasty[i])});
        ASSERT_TRUE(session.Execute(sql)) << i << ": " << session.ErrorText().toStdString();
    }
    Result r = session.Query(QStringLiteral("SELECT n, v FROM rt ORDER BY n"));
    int seen = 0;
    while (r.Next()) {
        const int n = r.Value(0).toInt();
        // The row's n indexes back into the list, so each value is checked against the exact text
        // it was inserted from.
        EXPECT_EQ(r.Value(1), nasty[n]) << "value " << n;
        ++seen;
    }
    EXPECT_EQ(seen, nasty.size());
}

TEST(SqlText, FormatKeepsTheStatementTextToTheBlank)
{
    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    SqlText sql = Format(session, QStringLiteral("SELECT * FROM %s where 乡镇='%s' and 学校='%s'"),
                         {SqlArg::Ident(QStringLiteral("表_学生名单（一）")), SqlArg::Value(QStringLiteral("zu")),
                          SqlArg::Value(QStringLiteral("v'u"))});
    ASSERT_TRUE(sql.Ok());
    QStringDecoder gbk("GBK");
    // Bytes is the statement in GBK as it is sent; decoded, it shows the identifier in backticks
    // and the quote of v'u escaped with a backslash.
    const QString sent = gbk.decode(sql.Bytes());
    EXPECT_EQ(sent,
              QStringLiteral("SELECT * FROM `表_学生名单（一）` where 乡镇='zu' and 学校='v\\'u'"));
}

TEST(SqlText, IdentifiersWithSpecialSymbolsAreRefusedBeforeSending)
{
    struct Case {
        QString name;
        bool ok;
    } cases[] = {
        {QStringLiteral("表_学生名单（一）"), true}, {QStringLiteral("a_b$1"), true},
        {QStringLiteral("123"), true},  // the server says no to a name of digits only
        {QStringLiteral("a,b"), false}, {QStringLiteral("a b"), false}, {QStringLiteral("a(b)"), false},
        {QStringLiteral("x;DROP"), false}, {QStringLiteral("a`b"), false}, {QStringLiteral("a'b"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckIdentifier(c.name).isEmpty(), c.ok) << c.name.toStdString();
    EXPECT_EQ(CheckIdentifier(QStringLiteral("a,b")), QStringLiteral("名称\"a,b\"不能包含特殊符号\",\"."));

    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    // Execute reports CheckIdentifier's text for the failed SqlText instead of sending it, and the
    // count shows that neither t nor u was created.
    EXPECT_FALSE(session.Execute(Format(session, QStringLiteral("CREATE TABLE %s (a text)"),
                                        {SqlArg::Ident(QStringLiteral("t,u"))})));
    EXPECT_EQ(session.ErrorText(), QStringLiteral("名称\"t,u\"不能包含特殊符号\",\"."));
    EXPECT_EQ(testsupport::AdminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                                                      "WHERE table_schema=DATABASE() AND table_name IN ('t','u')")),
              QStringLiteral("0"));
}

TEST(SqlText, CharacterWithoutGbkFormIsNotSent)
{
    Session session(testsupport::TestDatabase());
    ASSERT_TRUE(session.Open());
    SqlText sql = Format(session, QStringLiteral("update note set note='%s'"), {SqlArg::Value(QStringLiteral("通知😀"))});
    // The emoji has no GBK form, so Format fails with an error naming it, and Execute hands that
    // same error on as the session's text.
    EXPECT_FALSE(sql.Ok());
    EXPECT_TRUE(sql.Error().contains(QStringLiteral("😀")));
    EXPECT_FALSE(session.Execute(sql));
    EXPECT_EQ(session.ErrorText(), sql.Error());
    EXPECT_FALSE(session.Execute(QStringLiteral("SELECT '₩'")));
    EXPECT_TRUE(session.ErrorText().contains(QStringLiteral("₩")));
}

TEST(Schema, NamesAreCleanedAndComposed)
{
    // Spaces are dropped, ASCII brackets become full-width ones and the table prefix is added;
    // TypeTableName appends info to the composed name.
    EXPECT_EQ(ComposeTableName(QStringLiteral("学生 名单(一)")), QStringLiteral("表_学生名单（一）"));
    EXPECT_EQ(TypeTableName(ComposeTableName(QStringLiteral("学生 名单(一)"))), QStringLiteral("表_学生名单（一）info"));
    EXPECT_EQ(CleanHeaderName(QStringLiteral("a (b)")), QStringLiteral("a（b）"));
    EXPECT_EQ(ColumnTypeKeywords(), QStringList({"文本类型", "身份证不重复", "身份证", "学段", "年级", "数值", "非空", "贫困类型"}));
}
