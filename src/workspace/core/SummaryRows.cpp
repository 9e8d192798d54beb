/*
 * Streams a township or county summary over a session it opens itself and hands the rows on in
 * batches of 4096. Each batch holds its fields decoded into one character block, with an end
 * offset per field. GBK bytes go through a quick table decoder, and a field the decoder refuses
 * falls back to the result's own text. Cancellation is polled and progress reported every 8192
 * rows. The returned SummaryRows carries the status, row count and server text, which
 * SummaryMessage turns into what the user is told.
 */
#include "workspace/core/SummaryRows.h"

#include <QElapsedTimer>
#include <QStringDecoder>

#include "db/Session.h"
#include "db/SqlText.h"
#include "platform/GbkText.h"
#include "workspace/core/WorkspaceLog.h"

namespace workspace {

namespace {

// The cancel token is only checked at these steps, so a cancel takes effect after at most 8191
// more rows.
constexpr int kProgressStep = 8192;
constexpr int kBatchRows = 4096;

// Appends the characters of GBK `raw` to `out`; false (and `out` as it was) for bytes that only
// ICU should read.
bool AppendGbk(QByteArrayView raw, std::vector<char16_t>& out)
{
    const size_t start = out.size();
    out.resize(start + size_t(raw.size()));  // never more characters than bytes
    const char16_t* end = platform::DecodeGbkQuick(raw, out.data() + start);
    // Cut back to the decoder's end, or to `start` when it returned null, so a refused field
    // leaves no partial characters ahead of the fallback text.
    out.resize(end ? size_t(end - out.data()) : start);
    return end != nullptr;
}

}  // namespace

SummaryRows FetchSummary(const db::ConnectionSettings& settings, const SummaryRequest& request,
                         const platform::CancelToken& cancel, const SummaryBatchFn& batches,
                         const SummaryProgress& progress)
{
    SummaryRows out;
    if (request.table.isEmpty()) {
        out.status = SummaryRows::NoTable;
        return out;
    }
    if (request.kind == SummaryKind::Town && request.town.isEmpty()) {
        out.status = SummaryRows::NoTown;
        return out;
    }
    QElapsedTimer clock;
    clock.start();
    db::Session session(settings);
    // `started` stays false on every early return, so the grid is left as it was.
    if (!session.Open()) {
        out.status = SummaryRows::NoSession;
        return out;
    }
    using db::SqlArg;
    const db::SqlText statement = request.kind == SummaryKind::Town
        ? db::Format(session,
                     QStringLiteral("SELECT * FROM %s  where 学校 in (select account from school_account "
                                    "where townsname='%s') and  乡镇='%s' order by 学校 asc;"),
                     {SqlArg::Ident(request.table), SqlArg::Value(request.town), SqlArg::Value(request.town)})
        : db::Format(session,
                     QStringLiteral("SELECT * FROM %s  where 学校 in (select account from school_account)  "
                                    "order by 乡镇,学校 asc"),
                     {SqlArg::Ident(request.table)});
    db::Result result = session.QueryStreamed(statement);
    if (!result.IsValid()) {
        out.status = SummaryRows::Refused;
        out.error = session.ErrorText();
        return out;
    }
    out.started = true;
    if (progress)
        progress(0);

    // Rows are decoded as they arrive into a batch, which goes on once full. GBK, the session's
    // charset but where the settings name another, is decoded by table.
    const int fields = result.FieldCount();
    out.fieldCount = fields;
    const bool gbk = platform::CodecNameFor(settings.charset) == QLatin1String("GBK");
    // Field 0 is never copied, hence one less than the field count; the clamp keeps a result with
    // no fields from giving a negative width.
    const int width = std::max(fields - 1, 0);
    SummaryBatch batch;
    auto startBatch = [&](int firstRow) {
        batch.firstRow = firstRow;
        batch.rowCount = 0;
        batch.width = width;
        batch.chars.clear();
        batch.ends.clear();
        batch.ends.reserve(size_t(kBatchRows) * size_t(width));
    };
    startBatch(0);
    bool stopped = false;
    int n = 0;
    while (result.Next()) {
        for (int j = 1; j < fields; ++j) {
            const QByteArrayView raw = result.RawValue(j);
            if (!gbk || !AppendGbk(raw, batch.chars)) {
                const QString text = result.Value(j);
                batch.chars.insert(batch.chars.end(), text.utf16(), text.utf16() + text.size());
            }
            // `ends` is a running total. Fields "ab" and "c" give ends {2, 3}, and Field reads
            // them back as [0,2) and [2,3).
            batch.ends.push_back(uint32_t(batch.chars.size()));
        }
        ++batch.rowCount;
        // For 10000 rows, full batches go from rows 0 and 4096, and the last 1808 rows, from row
        // 8192, go after the loop.
        if (++n % kBatchRows == 0) {
            // The batch moves on with its room; the next starts afresh, sized as it grows.
            if (!batches(std::move(batch))) {
                stopped = true;
                break;
            }
            batch = SummaryBatch();
            startBatch(n);
        }
        if (n % kProgressStep == 0) {
            // Breaks without setting `stopped`; the status check below still sees the token.
            if (cancel.IsCancelled())
                break;
            if (progress)
                progress(n);
        }
    }
    out.rowCount = n;
    // Checked first, so a stopped or cancelled read is Cancelled even when the stream also failed,
    // and its leftover batch is not handed on.
    if (stopped || cancel.IsCancelled()) {
        // A half-read stream is dropped with the session.
        out.status = SummaryRows::Cancelled;
    } else if (session.StreamFailed()) {
        out.status = SummaryRows::Broken;
        out.error = session.ErrorText();
    } else if (batch.rowCount > 0 && !batches(std::move(batch))) {
        out.status = SummaryRows::Cancelled;
    } else {
        out.status = SummaryRows::Loaded;
    }
    qCDebug(lcWorkspace).noquote() << (request.kind == SummaryKind::Town ? "town summary" : "county summary")
                                   << request.table << "rows" << n << "status" << out.status << clock.elapsed()
                                   << "ms";
    return out;
}

QString SummaryMessage(const SummaryRows& rows)
{
    switch (rows.status) {
    case SummaryRows::NoTable:
        return QStringLiteral("请选择表.");
    case SummaryRows::NoTown:
        return QStringLiteral("请选择乡镇.");
    case SummaryRows::Refused:
    case SummaryRows::Broken:
        return rows.error;
    case SummaryRows::Loaded:
    // NoSession needs no text, since the connection's retry question has already been shown.
    case SummaryRows::NoSession:
    case SummaryRows::Cancelled:
        break;
    }
    return QString();
}

}  // namespace workspace
