/*
 * Helpers the office tests share for making input files. RunPython runs a script in an external
 * interpreter and parses what it prints as JSON. WriteZip packs named parts into a zip file, and
 * MinimalPackage supplies the parts of a one-sheet workbook for tests to fill or alter before
 * passing them to WriteZip. RunPython reports failures through gtest expectations rather than
 * returning them.
 */
#include "OfficeFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <QFile>
#include <minizip/zip.h>

namespace officetest {

QJsonValue RunPython(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    // Waits up to 120 seconds. A script that hangs longer, exits non-zero or crashes fails the
    // current test with its standard error in the message, yet its output is still parsed.
    const bool finished = p.waitForFinished(120000);
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_TRUE(finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        << p.readAllStandardError().toStdString();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << out.toStdString();
    // Output that is not valid JSON leaves doc null, so the result is an empty object after the
    // parse expectation has already failed.
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

bool WriteZip(const QString& path, const Parts& parts)
{
    // APPEND_STATUS_CREATE creates the file, replacing any earlier one at the path.
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const auto& [name, content] : parts) {
        zip_fileinfo info{};
        // Once ok is false, the remaining opens, writes and closes are skipped by short-circuit.
        // Each entry is deflated at level 9, and the final 1 asks for zip64 records.
        ok = ok && zipOpenNewFileInZip64(zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, 9, 1) == ZIP_OK;
        // Large contents go in slices, as a program streaming them would write them.
        for (qsizetype at = 0; ok && at < content.size(); at += 1 << 20)
            ok = zipWriteInFileInZip(zip, content.constData() + at,
                                     unsigned(std::min<qsizetype>(1 << 20, content.size() - at))) == ZIP_OK;
        // With 1 MiB slices, a 2.5 MiB part is written as 1 MiB, 1 MiB and 0.5 MiB; an empty part
        // gets no write call and is closed empty.
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // The archive is closed even after a failed entry, and the result is true only if both the
    // entries and the close succeeded.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

Parts MinimalPackage(const QByteArray& sheetXml, const QByteArray& sharedStrings,
                     const QByteArray& workbookXml, const QByteArray& workbookRels)
{
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>";
    // An empty argument selects the default, a single sheet named Sheet1 reached through rId1.
    const QByteArray workbook = !workbookXml.isEmpty() ? workbookXml :
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // The default relationships always list sharedStrings.xml as rId3, even when no shared strings
    // part is added below.
    const QByteArray wbRels = !workbookRels.isEmpty() ? workbookRels :
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
        "</Relationships>";
    // The content types name sheet2.xml and sharedStrings.xml whatever parts follow, so a test can
    // append a second sheet. The sheet XML is the fifth part, at index 4, which the refusal test
    // removes to build a package that lacks its sheet.
    Parts parts = {
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
         "</Types>"},
        {QStringLiteral("_rels/.rels"), rels},
        {QStringLiteral("xl/workbook.xml"), workbook},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), wbRels},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml},
    };
    // An empty sharedStrings leaves the part out entirely.
    if (!sharedStrings.isEmpty())
        parts.append({QStringLiteral("xl/sharedStrings.xml"), sharedStrings});
    return parts;
}

}  // namespace officetest
