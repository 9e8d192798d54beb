#include "workspace/core/CsvExport.h"

#include <QSaveFile>

#include "platform/GbkText.h"

namespace workspace {

namespace {

constexpr qsizetype kFlushBytes = 1 << 20;
constexpr qint64 kProgressEvery = 4096;

bool AllDigits(const QString& text)
{
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool NeedsQuotes(const QString& text)
{
    for (const QChar c : text)
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r')
            return true;
    return false;
}

void AppendField(QString* line, const QString& text, bool last)
{
    if (!last && text.size() > 9 && AllDigits(text)) {
        line->append(u'\t');
        line->append(text);
    } else if (NeedsQuotes(text)) {
        line->append(u'"');
        for (const QChar c : text) {
            if (c == u'"')
                line->append(u'"');
            line->append(c);
        }
        line->append(u'"');
    } else {
        line->append(text);
    }
}

}  // namespace

QString WithCsvSuffix(const QString& path)
{
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return path;
    return path + QLatin1String(".csv");
}

bool AppendCsvLine(QByteArray* out, const QStringList& fields, int* badField)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line.append(u',');
        AppendField(&line, fields.at(i), i + 1 == fields.size());
    }
    line.append(QLatin1String("\r\n"));
    const platform::GbkBytes bytes = platform::EncodeGbk(line);
    if (!bytes.ok) {
        // Only on the failure path: find the field that holds the character.
        if (badField) {
            *badField = 0;
            for (qsizetype i = 0; i < fields.size(); ++i)
                if (!platform::EncodeGbk(fields.at(i)).ok) {
                    *badField = int(i);
                    break;
                }
        }
        return false;
    }
    out->append(bytes.bytes);
    return true;
}

ExportResult WriteCsvFile(const QString& path, const std::vector<QStringList>& rows,
                          const ExportProgressFn& progress)
{
    ExportResult result;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.outcome = ExportOutcome::Failed;
        result.notCreated = true;
        result.error = file.errorString();
        return result;
    }
    auto fail = [&](const QString& error) {
        file.cancelWriting();
        result.outcome = ExportOutcome::Failed;
        result.error = error;
        return result;
    };
    const qint64 total = qint64(rows.size());
    QByteArray buffer;
    buffer.reserve(kFlushBytes + 4096);
    for (qint64 r = 0; r < total; ++r) {
        if (r % kProgressEvery == 0 && progress && !progress(r, total)) {
            file.cancelWriting();
            result.outcome = ExportOutcome::Cancelled;
            return result;
        }
        const QStringList& fields = rows[size_t(r)];
        int bad = 0;
        if (!AppendCsvLine(&buffer, fields, &bad)) {
            const platform::GbkBytes located = platform::EncodeGbk(fields.value(bad));
            return fail(QStringLiteral("第 %1 行第 %2 列的“%3”含有无法用 GBK 表示的字符“%4”")
                            .arg(r + 1).arg(bad + 1).arg(fields.value(bad), located.badChar));
        }
        if (buffer.size() >= kFlushBytes) {
            if (file.write(buffer) != buffer.size())
                return fail(file.errorString());
            buffer.clear();
        }
    }
    if (!buffer.isEmpty() && file.write(buffer) != buffer.size())
        return fail(file.errorString());
    if (progress && !progress(total, total)) {
        file.cancelWriting();
        result.outcome = ExportOutcome::Cancelled;
        return result;
    }
    if (!file.commit()) {
        result.outcome = ExportOutcome::Failed;
        result.error = file.errorString();
    }
    return result;
}

}  // namespace workspace
