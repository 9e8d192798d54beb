#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "OfficeFixtures.h"
#include "office/ExcelWorkbook.h"

using office::ExcelWorkbook;
using officetest::RunPython;

namespace {

// Everything the tests look at, as openpyxl sees it: sheets in order, the active sheet, and per
// sheet the merges, row heights and each cell's value, type, number format, font, alignment and
// thin border edges (a string of L, R, T, B).
const char* kDump = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "active": wb.active.title, "data": {}}
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            b = c.border
            edges = "".join(k for k, s in (("L", b.left), ("R", b.right), ("T", b.top), ("B", b.bottom))
                            if s is not None and s.style == "thin")
            d = b.diagonal
            cells[c.coordinate] = {"v": c.value, "t": c.data_type, "fmt": c.number_format,
                                   "size": c.font.sz, "bold": bool(c.font.b),
                                   "h": c.alignment.horizontal, "edges": edges,
                                   "diag": bool(d is not None and d.style is not None)}
    out["data"][ws.title] = {
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "heights": {str(k): v.height for k, v in ws.row_dimensions.items() if v.height is not None},
        "cells": cells}
print(json.dumps(out, ensure_ascii=False))
)PY";

QJsonObject Dump(const QString& path)
{
    return RunPython(QString::fromUtf8(kDump), {path}).toObject();
}

QString ColumnName(int c)
{
    return QString(QChar(u'A' + c - 1));
}

// The edges a cell of the bordered block A2:(m, n) must have.
QString ExpectedEdges(int row, int col, int m, int n)
{
    const bool insideV = n >= 3, insideH = m >= 4;
    QString e;
    if (col == 1 || insideV)
        e += u'L';
    if (col == n || insideV)
        e += u'R';
    if (row == 2 || insideH)
        e += u'T';
    if (row == m || insideH)
        e += u'B';
    return e;
}

}  // namespace

// The grid export's sequence for a table 乡镇, 学校, 姓名, 身份证号 plus a number column and
// two rows, checked cell by cell in openpyxl.
TEST(ExcelWorkbookWrite, ExportLayoutAsAnIndependentReaderSeesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("导出.xlsx"));
    const QStringList header = {QStringLiteral("乡镇"), QStringLiteral("学校"), QStringLiteral("姓名"),
                                QStringLiteral("身份证号"), QStringLiteral("金额")};
    const QList<QStringList> rows = {
        {QStringLiteral("城关镇"), QStringLiteral("一小"), QStringLiteral("张三"), QStringLiteral("440304198001010005"), QStringLiteral("007")},
        {QStringLiteral("城关镇"), QStringLiteral("二小"), QStringLiteral("007"), QStringLiteral("44030419800101005X"), QStringLiteral("1500.5")},
    };
    const int n = int(header.size());
    ExcelWorkbook wb;
    ASSERT_TRUE(wb.CreateWorkbook(path));
    ASSERT_TRUE(wb.UseSheet(QStringLiteral("sheet1")));
    ASSERT_TRUE(wb.SelectFirstSheet());
    wb.MergeTitleRow(n);
    wb.WriteCell(QStringLiteral("学生资助名单"), 0, 1);
    wb.SetTitleFont();
    wb.CenterCell(0, n + 1);
    for (int c = 1; c <= n; ++c) {
        wb.SetHeaderRowHeight(30.0f);
        wb.WriteCell(header[c - 1], 1, c);
        wb.CenterCell(1, c);
    }
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 1; c <= n; ++c) {
            if (c != n)  // the last column is a number column: general format
                wb.SetTextFormat(r + 2, c);
            wb.WriteCell(rows[r][c - 1], r + 2, c);
        }
    }
    const int m = int(rows.size()) + 2;
    ASSERT_TRUE(wb.DrawTableBorders(m, n));
    ASSERT_TRUE(wb.SaveAndClose()) << wb.ErrorText().toStdString();
    wb.QuitExcel();

    const QJsonObject out = Dump(path);
    EXPECT_EQ(out[u"sheets"].toArray(), QJsonArray{QStringLiteral("sheet1")});
    const QJsonObject sheet = out[u"data"][u"sheet1"].toObject();
    EXPECT_EQ(sheet[u"merged"].toArray(), QJsonArray{QStringLiteral("A1:E1")});
    EXPECT_EQ(sheet[u"heights"][u"2"].toDouble(), 30.0);
    EXPECT_FALSE(sheet[u"heights"].toObject().contains(u"3"));
    const QJsonObject cells = sheet[u"cells"].toObject();
    const QJsonObject a1 = cells[u"A1"].toObject();
    EXPECT_EQ(a1[u"v"].toString(), QStringLiteral("学生资助名单"));
    EXPECT_EQ(a1[u"size"].toDouble(), 20.0);
    EXPECT_FALSE(a1[u"bold"].toBool());
    EXPECT_EQ(cells[u"F1"][u"h"].toString(), QStringLiteral("center"));
    for (int c = 1; c <= n; ++c) {
        const QJsonObject h = cells[ColumnName(c) + u'2'].toObject();
        EXPECT_EQ(h[u"v"].toString(), header[c - 1]);
        EXPECT_EQ(h[u"h"].toString(), QStringLiteral("center")) << c;
    }
    EXPECT_TRUE(cells[u"A3"][u"h"].isNull());
    // Text-formatted cells keep the text as typed; the number column becomes numbers.
    EXPECT_EQ(cells[u"D3"][u"v"].toString(), QStringLiteral("440304198001010005"));
    EXPECT_EQ(cells[u"D3"][u"fmt"].toString(), QStringLiteral("@"));
    EXPECT_EQ(cells[u"C4"][u"v"].toString(), QStringLiteral("007"));
    EXPECT_EQ(cells[u"E3"][u"t"].toString(), QStringLiteral("n"));
    EXPECT_EQ(cells[u"E3"][u"v"].toDouble(), 7.0);
    EXPECT_EQ(cells[u"E4"][u"v"].toDouble(), 1500.5);
    EXPECT_EQ(cells[u"E4"][u"fmt"].toString(), QStringLiteral("0.0"));
    for (int r = 2; r <= m; ++r)
        for (int c = 1; c <= n; ++c) {
            const QJsonObject cell = cells[ColumnName(c) + QString::number(r)].toObject();
            EXPECT_EQ(cell[u"edges"].toString(), ExpectedEdges(r, c, m, n)) << r << "," << c;
            EXPECT_FALSE(cell[u"diag"].toBool());
        }
    EXPECT_EQ(cells[u"A1"][u"edges"].toString(), QString());
    EXPECT_EQ(cells[u"F3"][u"edges"].toString(), QString());
}

// Inside lines appear only for blocks of at least three columns (vertical) and three rows
// (horizontal); the edges are always drawn, even on empty cells.
TEST(ExcelWorkbookWrite, InsideBorderLinesDependOnTheBlockSize)
{
    const struct { int m, n; } cases[] = {{2, 2}, {3, 2}, {10, 2}, {3, 5}, {4, 3}, {10, 3}};
    QTemporaryDir dir;
    for (const auto& k : cases) {
        const QString path = dir.filePath(QStringLiteral("b%1x%2.xlsx").arg(k.m).arg(k.n));
        ExcelWorkbook wb;
        wb.CreateWorkbook(path);
        wb.UseSheet(QStringLiteral("sheet1"));
        wb.SelectFirstSheet();
        wb.WriteCell(QStringLiteral("x"), 1, 1);
        ASSERT_TRUE(wb.DrawTableBorders(k.m, k.n));
        ASSERT_TRUE(wb.SaveAndClose()) << wb.ErrorText().toStdString();
        const QJsonObject cells = Dump(path)[u"data"][u"sheet1"][u"cells"].toObject();
        for (int r = 2; r <= k.m; ++r)
            for (int c = 1; c <= k.n; ++c)
                EXPECT_EQ(cells[ColumnName(c) + QString::number(r)][u"edges"].toString(), ExpectedEdges(r, c, k.m, k.n))
                    << "block " << k.m << "x" << k.n << " cell " << r << "," << c;
    }
}

// The amount merge tool's two sheets: the second UseSheet adds its sheet in front of the
// active one, which then is active when the file is opened.
TEST(ExcelWorkbookWrite, SheetsKeepTheOrderAndActiveSheetTheCallersBuild)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("合并.xlsx"));
    ExcelWorkbook wb;
    wb.CreateWorkbook(path);
    EXPECT_EQ(wb.WorksheetCount(), 1);
    wb.UseSheet(QStringLiteral("金额合并的数据"));
    wb.SelectFirstSheet();
    wb.MergeTitleRow(1);  // a single column: nothing to merge
    wb.WriteCell(QStringLiteral("合并"), 0, 1);
    wb.UseSheet(QStringLiteral("分离出的数据"));
    wb.SelectFirstSheet();
    wb.WriteCell(QStringLiteral("分离"), 0, 1);
    EXPECT_EQ(wb.WorksheetCount(), 2);
    // A third sheet goes in front of the active (first) one again.
    wb.UseSheet(QStringLiteral("第三"));
    wb.WriteCell(QStringLiteral("三"), 0, 1);
    ASSERT_TRUE(wb.SaveAndClose()) << wb.ErrorText().toStdString();

    const QJsonObject out = Dump(path);
    EXPECT_EQ(out[u"sheets"].toArray(),
              (QJsonArray{QStringLiteral("第三"), QStringLiteral("分离出的数据"), QStringLiteral("金额合并的数据")}));
    EXPECT_EQ(out[u"active"].toString(), QStringLiteral("第三"));
    EXPECT_EQ(out[u"data"][u"分离出的数据"][u"cells"][u"A1"][u"v"].toString(), QStringLiteral("分离"));
    EXPECT_EQ(out[u"data"][u"金额合并的数据"][u"cells"][u"A1"][u"v"].toString(), QStringLiteral("合并"));
    EXPECT_TRUE(out[u"data"][u"金额合并的数据"][u"merged"].toArray().isEmpty());

    // The merge tool's own order ends with its second sheet first and active.
    ExcelWorkbook two;
    two.CreateWorkbook(path);
    two.UseSheet(QStringLiteral("金额合并的数据"));
    two.SelectFirstSheet();
    two.UseSheet(QStringLiteral("分离出的数据"));
    two.SelectFirstSheet();
    ASSERT_TRUE(two.SaveAndClose());
    const QJsonObject out2 = Dump(path);
    EXPECT_EQ(out2[u"sheets"].toArray(), (QJsonArray{QStringLiteral("分离出的数据"), QStringLiteral("金额合并的数据")}));
    EXPECT_EQ(out2[u"active"].toString(), QStringLiteral("分离出的数据"));
}

// What a cell holds after a text is written into it, with and without the text format.
TEST(ExcelWorkbookWrite, TypedTextBecomesANumberOnlyOutsideTextFormat)
{
    const struct { const char* text; bool textFormat; const char* type; double number; const char* str; } cases[] = {
        {"007", false, "n", 7, nullptr},
        {"007", true, "s", 0, "007"},
        {"440304198001010005", false, "n", 440304198001010000.0, nullptr},
        {"440304198001010005", true, "s", 0, "440304198001010005"},
        {"-1.5e3", false, "n", -1500, nullptr},
        {"+5", false, "n", 5, nullptr},
        {".5", false, "n", 0.5, nullptr},
        {"12.", false, "n", 12, nullptr},
        {"44030419800101005X", false, "s", 0, "44030419800101005X"},
        {"1.2.3", false, "s", 0, "1.2.3"},
        {"1e", false, "s", 0, "1e"},
        {" 7", false, "n", 7, nullptr},  // an amount with blanks around it is still an amount
        {"=1+1", false, "s", 0, "=1+1"},
        {"", false, "n", 0, nullptr},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("typed.xlsx"));
    ExcelWorkbook wb;
    wb.CreateWorkbook(path);
    wb.UseSheet(QStringLiteral("sheet1"));
    int row = 0;
    for (const auto& k : cases) {
        if (k.textFormat)
            wb.SetTextFormat(row, 1);
        wb.WriteCell(QString::fromUtf8(k.text), row, 1);
        ++row;
    }
    ASSERT_TRUE(wb.SaveAndClose()) << wb.ErrorText().toStdString();
    const QJsonObject cells = Dump(path)[u"data"][u"sheet1"][u"cells"].toObject();
    row = 1;
    for (const auto& k : cases) {
        const QJsonObject c = cells[QStringLiteral("A%1").arg(row++)].toObject();
        if (!*k.text) {
            EXPECT_TRUE(c[u"v"].isNull() || c[u"v"].isUndefined()) << "empty text leaves the cell empty";
            continue;
        }
        EXPECT_EQ(c[u"t"].toString(), QString::fromLatin1(k.type)) << k.text;
        if (k.str)
            EXPECT_EQ(c[u"v"].toString(), QString::fromUtf8(k.str)) << k.text;
        else
            EXPECT_EQ(c[u"v"].toDouble(), k.number) << k.text;
    }
}

TEST(ExcelWorkbookWrite, FailuresNameTheFileAndStopTheWorkbook)
{
    QTemporaryDir dir;
    // A folder that does not exist: the save fails and says where.
    const QString path = dir.filePath(QStringLiteral("无此目录/out.xlsx"));
    ExcelWorkbook wb;
    ASSERT_TRUE(wb.CreateWorkbook(path));
    wb.UseSheet(QStringLiteral("sheet1"));
    wb.WriteCell(QStringLiteral("a"), 0, 1);
    EXPECT_FALSE(wb.SaveAndClose());
    EXPECT_TRUE(wb.ErrorText().contains(path)) << wb.ErrorText().toStdString();
    wb.QuitExcel();

    // Bad sheet names and cells off the sheet fail, and nothing is written after a failure.
    const struct { const char* what; std::function<bool(ExcelWorkbook&)> step; const char* reason; } cases[] = {
        {"duplicate name", [](ExcelWorkbook& w) { w.UseSheet(QStringLiteral("数据")); return w.UseSheet(QStringLiteral("数据")); }, "已有名为"},
        {"bad character", [](ExcelWorkbook& w) { return w.UseSheet(QStringLiteral("a/b")); }, "不能含有字符"},
        {"long name", [](ExcelWorkbook& w) { return w.UseSheet(QString(32, u'x')); }, "31"},
        {"row off the sheet", [](ExcelWorkbook& w) { return w.WriteCell(QStringLiteral("x"), 1048576, 1); }, "超出工作表范围"},
        {"column zero", [](ExcelWorkbook& w) { return w.SetTextFormat(0, 0); }, "超出工作表范围"},
        {"no title columns", [](ExcelWorkbook& w) { return w.MergeTitleRow(0); }, "超出工作表范围"},
        {"too long text", [](ExcelWorkbook& w) { return w.WriteCell(QString(32768, u'x'), 0, 1); }, "32767"},
    };
    for (const auto& k : cases) {
        const QString p = dir.filePath(QStringLiteral("fail.xlsx"));
        QFile::remove(p);
        ExcelWorkbook w;
        w.CreateWorkbook(p);
        EXPECT_FALSE(k.step(w)) << k.what;
        EXPECT_TRUE(w.ErrorText().contains(QString::fromUtf8(k.reason))) << k.what << ": " << w.ErrorText().toStdString();
        EXPECT_FALSE(w.WriteCell(QStringLiteral("y"), 0, 1)) << k.what;
        EXPECT_FALSE(w.SaveAndClose()) << k.what;
        EXPECT_FALSE(QFile::exists(p)) << k.what;
    }

    // Without a workbook every operation does nothing.
    ExcelWorkbook none;
    EXPECT_FALSE(none.WriteCell(QStringLiteral("x"), 0, 1));
    EXPECT_EQ(none.ReadCell(1, 1), QString());
    EXPECT_EQ(none.UsedRowCount(), 0);
    EXPECT_FALSE(none.HasError());
}
