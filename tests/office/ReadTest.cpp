#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "OfficeFixtures.h"
#include "office/ExcelWorkbook.h"

using office::ExcelWorkbook;
using officetest::RunPython;

namespace {

// A registry as a spreadsheet program saves it: shared strings, a title and header above the
// data, the used range starting at B3 (rows 3 to 40, columns B to E), a second sheet, and
// numbers under several formats.
const char* kRegistry = R"PY(
import datetime, sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "登记"
ws["B3"] = "城关镇"
ws["C3"] = "东村"
ws["D3"] = "张三"
ws["E3"] = 440304198001010005
for r in range(4, 41):
    ws.cell(row=r, column=2, value="镇%d" % r)
    ws.cell(row=r, column=5, value="44030419800101%03dX" % r)
ws["C4"] = 3.14159;        ws["C4"].number_format = "0.00"
ws["C5"] = 1234567;        ws["C5"].number_format = "#,##0"
ws["C6"] = 0.256;          ws["C6"].number_format = "0%"
ws["C7"] = datetime.date(2020, 1, 5); ws["C7"].number_format = 'yyyy"年"m"月"d"日"'
ws["C8"] = datetime.date(2020, 1, 5); ws["C8"].number_format = "yyyy/m/d"
ws["C9"] = 0.1 + 0.2
ws["C10"] = 1 / 3
ws["C11"] = True
ws["C12"] = 1234.5;        ws["C12"].number_format = "#,##0.00"
ws["C13"] = 0.5;           ws["C13"].number_format = "h:mm"
ws["C14"] = 12345678901234
ws["C15"] = "007"
ws["C16"] = -42;           ws["C16"].number_format = "0.0"
ws["D40"] = "末行"
wb.create_sheet("其他")["A1"] = "不读"
wb.save(sys.argv[1])
print("{}")
)PY";

}  // namespace

TEST(ExcelWorkbookRead, RegistryWrittenByOpenpyxl)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.xlsx"));
    RunPython(QString::fromUtf8(kRegistry), {path});
    ExcelWorkbook wb;
    ASSERT_TRUE(wb.OpenWorkbook(path)) << wb.ErrorText().toStdString();
    EXPECT_EQ(wb.WorksheetCount(), 2);
    EXPECT_EQ(wb.UsedRowCount(), 38);
    EXPECT_EQ(wb.UsedColumnCount(), 4);
    // Row and column 1 are B3: the used range's top-left.
    const struct { int row, col; const char* text; } cases[] = {
        {1, 1, "城关镇"}, {1, 2, "东村"}, {1, 3, "张三"},
        {1, 4, "4.40304E+17"},
        {2, 4, "44030419800101004X"},
        {2, 2, "3.14"}, {3, 2, "1,234,567"}, {4, 2, "26%"},
        {5, 2, "2020年1月5日"}, {6, 2, "2020/1/5"},
        {7, 2, "0.3"}, {8, 2, "0.333333333"}, {9, 2, "TRUE"},
        {10, 2, "1,234.50"}, {11, 2, "12:00"}, {12, 2, "1.23457E+13"},
        {13, 2, "007"}, {14, 2, "-42.0"},
        {38, 3, "末行"}, {38, 1, "镇40"},
        {20, 3, ""}, {39, 1, ""}, {1, 5, ""},
    };
    for (const auto& k : cases)
        EXPECT_EQ(wb.ReadCell(k.row, k.col), QString::fromUtf8(k.text)) << k.row << "," << k.col;
    EXPECT_FALSE(wb.HasError());
    wb.QuitExcel();
    EXPECT_EQ(wb.ReadCell(1, 1), QString());
}

// Hand-made parts show what spreadsheet programs write and openpyxl does not: sheets whose
// file names disagree with the workbook's order, rich text with phonetic runs, inline strings,
// errors, formula results, escaped control characters, cells without references, and a
// <dimension> that is wrong.
TEST(ExcelWorkbookRead, PackageDetailsOfOtherWriters)
{
    const QByteArray workbook =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"第一\" sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"第二\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
        "</Relationships>";
    const QByteArray shared =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"3\" uniqueCount=\"3\">"
        "<si><t>普通</t></si>"
        "<si><r><rPr><b/></rPr><t>张</t></r><r><t xml:space=\"preserve\">三 </t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>ZHANG</t></rPh><phoneticPr fontId=\"1\"/></si>"
        "<si><t>行一_x000D_行二</t></si></sst>";
    const QByteArray unread =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
    const QByteArray first =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<dimension ref=\"A1\"/><sheetData>"
        "<row r=\"2\"><c r=\"C2\" t=\"s\"><v>1</v></c><c t=\"inlineStr\"><is><t>内联</t></is></c>"
        "<c t=\"e\"><v>#N/A</v></c><c t=\"str\"><f>A1&amp;\"x\"</f><v>公式结果</v></c></row>"
        "<row r=\"5\"><c r=\"D5\" t=\"s\"><v>2</v></c><c r=\"C5\" t=\"s\"><v>0</v></c>"
        "<c r=\"H5\" s=\"0\"/></row>"
        "</sheetData></worksheet>";
    officetest::Parts parts = officetest::MinimalPackage(unread, shared, workbook, rels);
    parts.append({QStringLiteral("xl/worksheets/sheet2.xml"), first});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.xlsx"));
    ASSERT_TRUE(officetest::WriteZip(path, parts));

    ExcelWorkbook wb;
    ASSERT_TRUE(wb.OpenWorkbook(path)) << wb.ErrorText().toStdString();
    EXPECT_EQ(wb.WorksheetCount(), 2);
    EXPECT_EQ(wb.UsedRowCount(), 4);     // rows 2 to 5
    EXPECT_EQ(wb.UsedColumnCount(), 6);  // C to H: an empty styled cell counts
    EXPECT_EQ(wb.ReadCell(1, 1), QStringLiteral("张三 "));
    EXPECT_EQ(wb.ReadCell(1, 2), QStringLiteral("内联"));
    EXPECT_EQ(wb.ReadCell(1, 3), QStringLiteral("#N/A"));
    EXPECT_EQ(wb.ReadCell(1, 4), QStringLiteral("公式结果"));
    EXPECT_EQ(wb.ReadCell(4, 1), QStringLiteral("普通"));
    EXPECT_EQ(wb.ReadCell(4, 2), QStringLiteral("行一\r行二"));
    EXPECT_EQ(wb.ReadCell(4, 6), QString());
}

// Our own exports read back as they were written, with the number column shown as a
// spreadsheet shows it. Large enough that the sheet and its strings arrive in many chunks.
TEST(ExcelWorkbookRead, OwnExportReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("own.xlsx"));
    ExcelWorkbook out;
    out.CreateWorkbook(path);
    out.UseSheet(QStringLiteral("sheet1"));
    out.SelectFirstSheet();
    out.MergeTitleRow(3);
    out.WriteCell(QStringLiteral("标题"), 0, 1);
    out.SetTitleFont();
    const int last = 20001;  // sheet row of the last record
    for (int r = 2; r < last; ++r) {
        const QStringList row = {QStringLiteral("%1").arg(r, 3, 10, QChar(u'0')), QStringLiteral("440304198001010005"),
                                 QStringLiteral("第%1户").arg(r)};
        for (int c = 1; c <= 3; ++c) {
            if (c != 2)
                out.SetTextFormat(r, c);
            out.WriteCell(row[c - 1], r, c);
        }
    }
    out.DrawTableBorders(last, 3);
    ASSERT_TRUE(out.SaveAndClose()) << out.ErrorText().toStdString();

    ExcelWorkbook in;
    ASSERT_TRUE(in.OpenWorkbook(path)) << in.ErrorText().toStdString();
    EXPECT_EQ(in.WorksheetCount(), 1);
    EXPECT_EQ(in.UsedRowCount(), last);
    EXPECT_EQ(in.UsedColumnCount(), 3);
    EXPECT_EQ(in.ReadCell(1, 1), QStringLiteral("标题"));
    EXPECT_EQ(in.ReadCell(2, 2), QString());  // bordered, empty header cell
    for (int r = 3; r <= last; ++r) {
        ASSERT_EQ(in.ReadCell(r, 1), QStringLiteral("%1").arg(r - 1, 3, 10, QChar(u'0'))) << r;
        ASSERT_EQ(in.ReadCell(r, 2), QStringLiteral("4.40304E+17")) << r;
        ASSERT_EQ(in.ReadCell(r, 3), QStringLiteral("第%1户").arg(r - 1)) << r;
    }
    // An opened workbook is for reading only.
    EXPECT_FALSE(in.WriteCell(QStringLiteral("x"), 0, 1));
    EXPECT_TRUE(in.ErrorText().contains(QStringLiteral("读取")));
}

// An old-style .xls made by xlwt (tests/data/office/make_xls.py): numbers shown as the
// General format shows them, text, dates, and a used range that starts below the top.
TEST(ExcelWorkbookRead, OldStyleXls)
{
    ExcelWorkbook wb;
    const QString path = QStringLiteral(TARNWELL_TEST_DATA_DIR "/office/registry.xls");
    ASSERT_TRUE(wb.OpenWorkbook(path)) << wb.ErrorText().toStdString();
    EXPECT_EQ(wb.WorksheetCount(), 2);
    EXPECT_EQ(wb.UsedRowCount(), 5);
    EXPECT_EQ(wb.UsedColumnCount(), 4);
    const struct { int row, col; const char* text; } cases[] = {
        {1, 1, "全县建档立卡扶贫库"},
        {3, 1, "城关镇"}, {3, 2, "东村"}, {3, 3, "张三"}, {3, 4, "44030419800101005X"},
        {4, 4, "4.40304E+17"}, {5, 4, "0.333333333"}, {5, 3, "2020/1/5"}, {4, 3, "12345"},
        {2, 4, "证件号码"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(wb.ReadCell(k.row, k.col), QString::fromUtf8(k.text)) << k.row << "," << k.col;
}
