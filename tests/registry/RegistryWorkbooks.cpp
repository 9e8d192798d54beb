/*
 * Writes test workbooks and reads or seeds the registry table for the import tests. WriteSheet
 * writes either through the program's own ExcelWorkbook or by passing the sheet as JSON to an
 * embedded Python script that writes it with openpyxl or xlwt; both paths put the data on a sheet
 * named 建档立卡 and add a second sheet. The registry helpers use the test database: RegistryRows
 * through a db::Session, SeedRegistry and RegistryLeftovers through admin helpers.
 */
#include "RegistryWorkbooks.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include "db/Session.h"
#include "office/ExcelWorkbook.h"
#include "support/TestDatabase.h"

namespace registrytest {

namespace {

// Reads the sheet as JSON from argv[2] and writes argv[1] with openpyxl or xlwt.
const char* kPython = R"(
import json, sys
path, cells, writer, row0, col0 = sys.argv[1], json.load(open(sys.argv[2], encoding='utf-8')), sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
if writer == 'openpyxl':
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = '建档立卡'
    for r, row in enumerate(cells):
        for c, v in enumerate(row):
            if v is not None:
                ws.cell(row=row0 + r + 1, column=col0 + c + 1, value=v)
    wb.create_sheet('其他')['A1'] = '不读'
    wb.save(path)
else:
    import xlwt
    wb = xlwt.Workbook(encoding='utf-8')
    ws = wb.add_sheet('建档立卡')
    for r, row in enumerate(cells):
        for c, v in enumerate(row):
            if v is not None:
                ws.write(row0 + r, col0 + c, v)
    wb.add_sheet('其他').write(0, 0, '不读')
    wb.save(path)
)";

}  // namespace

const char* WriterName(Writer writer)
{
    switch (writer) {
    case Writer::Openpyxl:
        return "openpyxl";
    case Writer::Ours:
        return "ours";
    case Writer::Xlwt:
        return "xlwt";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

void WriteSheet(Writer writer, const QString& path, const Sheet& sheet, int firstRow, int firstColumn)
{
    if (writer == Writer::Ours) {
        office::ExcelWorkbook book;
        ASSERT_TRUE(book.CreateWorkbook(path));
        ASSERT_TRUE(book.UseSheet(QStringLiteral("建档立卡")));
        for (int r = 0; r < sheet.size(); ++r) {
            const QJsonArray row = sheet.at(r).toArray();
            for (int c = 0; c < row.size(); ++c) {
                const QJsonValue v = row.at(c);
                if (v.isNull())
                    continue;
                // Numbers are written with 17 significant digits so the double is kept whole.
                const QString text = v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 17);
                // Texts stay texts, as the program's exports write them; numbers become numbers.
                if (v.isString()) {
                    ASSERT_TRUE(book.SetTextFormat(firstRow + r, firstColumn + c + 1));
                }
                ASSERT_TRUE(book.WriteCell(text, firstRow + r, firstColumn + c + 1));
            }
        }
        ASSERT_TRUE(book.SaveAndClose()) << book.ErrorText().toStdString();
        return;
    }
    // The JSON is flushed before Python starts so the script reads all of it; the file stays in
    // place until this function returns.
    QTemporaryFile json;
    ASSERT_TRUE(json.open());
    json.write(QJsonDocument(sheet).toJson(QJsonDocument::Compact));
    json.flush();
    QProcess p;
    // The script is passed with -c, so sys.argv[1] is the path and argv[2] the JSON file, matching
    // the script's indexing.
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromUtf8(kPython), path, json.fileName(),
             QString::fromLatin1(WriterName(writer)), QString::number(firstRow), QString::number(firstColumn)});
    ASSERT_TRUE(p.waitForFinished(120000));
    // A failed Python run shows its error output in the failure message.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

QStringList RegistryRows()
{
    db::Session session(testsupport::TestDatabase());
    EXPECT_TRUE(session.Open());
    db::Result r = session.Query(QStringLiteral("SELECT 乡镇,行政村,姓名,证件号码 FROM 全县建档立卡扶贫库"));
    QStringList rows;
    while (r.Next())
        rows << r.Row().join(u'|');
    return rows;
}

void SeedRegistry(const QStringList& rows)
{
    // The whole seed is sent as one text of statements, the DELETE first.
    QString sql = QStringLiteral("DELETE FROM 全县建档立卡扶贫库;");
    for (const QString& row : rows) {
        // A row with fewer than four fields gets empty texts for the missing ones.
        const QStringList f = row.split(u'|');
        sql += QStringLiteral("INSERT INTO 全县建档立卡扶贫库 (乡镇,行政村,姓名,证件号码) VALUES ('%1','%2','%3','%4');")
                   .arg(f.value(0), f.value(1), f.value(2), f.value(3));
    }
    testsupport::AdminExec(sql);
}

QStringList RegistryLeftovers()
{
    // The LIKE matches every table whose name begins with the registry's name, and the <> leaves
    // out the registry itself.
    const QString names = testsupport::AdminScalar(QStringLiteral(
        "SELECT GROUP_CONCAT(table_name) FROM information_schema.tables WHERE table_schema=DATABASE() "
        "AND table_name LIKE '全县建档立卡扶贫库%' AND table_name <> '全县建档立卡扶贫库'"));
    // An empty result means no such table exists, giving an empty list rather than one empty name.
    return names.isEmpty() ? QStringList() : names.split(u',');
}

}  // namespace registrytest
