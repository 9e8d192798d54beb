/*
 * Feeds the workbook reader files that must fail: cut-off copies of real files, plain text posing
 * as a workbook, hand-built packages that break XML, cell-address or shared-string rules, and
 * packages that exceed caps lowered for the case. Each case opens with a fresh reader and expects
 * a refusal whose message holds both the path and a reason, leaving no rows and an empty first
 * cell. Finally the untouched good file is reopened with default caps.
 */
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "OfficeFixtures.h"
#include "office/ExcelWorkbook.h"

using office::ExcelWorkbook;
using office::ReadLimits;

namespace {

// Wraps row XML in a worksheet that has no dimension element.
QByteArray Sheet(const QByteArray& rows)
{
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows
           + "</sheetData></worksheet>";
}

// Builds n shared strings named s0 to s(n-1), so valid indexes run from 0 to n-1.
QByteArray Strings(int n)
{
    QByteArray s = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (int i = 0; i < n; ++i)
        s += "<si><t>s" + QByteArray::number(i) + "</t></si>";
    return s + "</sst>";
}

// Builds one row of n numeric cells without r references; six of them exceed the cap of five set
// below.
QByteArray Cells(int n)
{
    QByteArray s = "<row r=\"1\">";
    for (int i = 0; i < n; ++i)
        s += "<c><v>" + QByteArray::number(i) + "</v></c>";
    return s + "</row>";
}

// A sheet part padded with whitespace: compresses about a thousandfold, like a zip bomb.
QByteArray Padded(qsizetype bytes)
{
    // The padding is whitespace between elements, so the XML stays well-formed and only its size
    // is at issue.
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           + QByteArray(bytes, ' ') + "<sheetData/></worksheet>";
}

}  // namespace

// Files that are not workbooks, are broken, or expand beyond the caps are refused with a
// message that names the file and the reason; nothing crashes.
TEST(ExcelWorkbookRefusal, BrokenHostileAndHugeFilesAreRefused)
{
    // A 2000-row workbook from the library's own writer is the source for the truncated case and
    // for the control read at the end.
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.xlsx"));
    {
        ExcelWorkbook w;
        w.CreateWorkbook(good);
        w.UseSheet(QStringLiteral("sheet1"));
        for (int r = 0; r < 2000; ++r)
            w.WriteCell(QStringLiteral("第%1行的文字").arg(r), r, 1);
        ASSERT_TRUE(w.SaveAndClose());
    }
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = in.readAll();

    // Each ReadLimits changes one cap from the defaults. tinyEntry also lifts the
    // compression-ratio cap, so the 1 MiB padded sheet meets the 64 KiB entry cap instead.
    ReadLimits small;
    small.maxRatioFreeBytes = 1 << 20;
    ReadLimits tinyEntry;
    tinyEntry.maxEntryBytes = 64 << 10;
    tinyEntry.maxCompressionRatio = 1 << 30;
    ReadLimits fewStrings;
    fewStrings.maxSharedStrings = 10;
    ReadLimits fewCells;
    fewCells.maxCells = 5;

    using officetest::MinimalPackage;
    // An empty limits field means default caps, and reason is a piece of text the error message
    // must contain.
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        ReadLimits limits;
        const char* reason;
    } cases[] = {
        {"truncated.xlsx", [&](const QString& p) { QFile f(p); return f.open(QIODevice::WriteOnly) && f.write(goodBytes.left(goodBytes.size() / 2)) > 0; }, {}, "截断"},
        {"text.xlsx", [](const QString& p) { QFile f(p); return f.open(QIODevice::WriteOnly) && f.write("乡镇,学校\n城关镇,一小\n") > 0; }, {}, "不是 zip"},
        {"empty.xlsx", [](const QString& p) { QFile f(p); return f.open(QIODevice::WriteOnly); }, {}, "不是 zip"},
        {"truncated.xls", [](const QString& p) { QFile in(QStringLiteral(TARNWELL_TEST_DATA_DIR "/office/registry.xls")); QFile f(p); return in.open(QIODevice::ReadOnly) && f.open(QIODevice::WriteOnly) && f.write(in.read(3000)) > 0; }, {}, "截断"},
        {"fake.xls", [](const QString& p) { QFile f(p); return f.open(QIODevice::WriteOnly) && f.write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, 'x')) > 0; }, {}, "xls"},
        {"bomb.xlsx", [](const QString& p) { return officetest::WriteZip(p, MinimalPackage(Padded(24 << 20))); }, small, "zip 炸弹"},
        {"big.xlsx", [](const QString& p) { return officetest::WriteZip(p, MinimalPackage(Padded(1 << 20))); }, tinyEntry, "上限"},
        {"strings.xlsx", [](const QString& p) { return officetest::WriteZip(p, MinimalPackage(Sheet(""), Strings(11))); }, fewStrings, "共享字符串超过 10"},
        {"cells.xlsx", [](const QString& p) { return officetest::WriteZip(p, MinimalPackage(Sheet(Cells(6)))); }, fewCells, "单元格超过 5"},
        {"column.xlsx", [](const QString& p) { return officetest::WriteZip(p, MinimalPackage(Sheet("<row><c r=\"XFE1\"><v>1</v></c></row>"))); }, {}, "XFE1"},
        {"row.xlsx", [](const QString& p) { return officetest::WriteZip(p, MinimalPackage(Sheet("<row r=\"1048577\"/>"))); }, {}, "1048577"},
        {"index.xlsx", [](const QString& p) { return officetest::WriteZip(p, MinimalPackage(Sheet("<row><c t=\"s\"><v>3</v></c></row>"), Strings(2))); }, {}, "共享字符串 3"},
        {"xml.xlsx", [](const QString& p) { return officetest::WriteZip(p, MinimalPackage("<worksheet><sheetData><row>")); }, {}, "XML"},
        {"dtd.xlsx", [](const QString& p) { return officetest::WriteZip(p, MinimalPackage("<!DOCTYPE x [<!ENTITY a \"aaaa\">]><worksheet/>")); }, {}, "DTD"},
        {"nosheet.xlsx", [](const QString& p) { auto parts = MinimalPackage(Sheet("")); parts.removeAt(4); return officetest::WriteZip(p, parts); }, {}, "缺少部件 xl/worksheets/sheet1.xml"},
        {"missing.xlsx", [](const QString&) { return true; }, {}, "无法打开文件"},
    };
    // Boundary cases: XFE1 is one column past XFD and row 1048577 one past 1048576, the sheet's
    // limits. Index 3 points beyond Strings(2). missing.xlsx is never written, and empty.xlsx is a
    // zero-byte file.
    for (const auto& k : cases) {
        const QString path = dir.filePath(QString::fromUtf8(k.name));
        // A false from make means the input could not be produced, which stops the test rather
        // than letting the case pass.
        ASSERT_TRUE(k.make(path)) << k.name;
        ExcelWorkbook wb;
        wb.SetReadLimits(k.limits);
        EXPECT_FALSE(wb.OpenWorkbook(path)) << k.name;
        EXPECT_TRUE(wb.ErrorText().contains(path)) << k.name << ": " << wb.ErrorText().toStdString();
        EXPECT_TRUE(wb.ErrorText().contains(QString::fromUtf8(k.reason))) << k.name << ": " << wb.ErrorText().toStdString();
        // After a refusal the reader keeps no partial state: it reports no used rows, and reads
        // return an empty string.
        EXPECT_EQ(wb.UsedRowCount(), 0) << k.name;
        EXPECT_EQ(wb.ReadCell(1, 1), QString()) << k.name;
    }
    // The same good file still reads with the default caps.
    ExcelWorkbook ok;
    // The good file still opening shows that the refusals came from the changes made to it, not
    // from the file itself.
    ASSERT_TRUE(ok.OpenWorkbook(good)) << ok.ErrorText().toStdString();
    EXPECT_EQ(ok.UsedRowCount(), 2000);
}
