#include "workspace/core/SummaryRows.h"

#include <QElapsedTimer>

#include "db/Session.h"
#include "db/SqlText.h"
#include "workspace/core/WorkspaceLog.h"

namespace workspace {

namespace {

constexpr int kProgressStep = 8192;

}  // namespace

SummaryRows FetchSummary(const db::ConnectionSettings& settings, const SummaryRequest& request,
                         const platform::CancelToken& cancel, const SummaryProgress& progress)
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

    // Rows are decoded as they arrive; township and school repeat row after row, so equal
    // bytes share one decoded text.
    const int fields = result.FieldCount();
    out.fieldCount = fields;
    std::vector<QByteArray> lastRaw(static_cast<size_t>(std::max(fields, 1)));
    std::vector<QString> lastText(lastRaw.size());
    int n = 0;
    while (result.Next()) {
        for (int j = 1; j < fields; ++j) {
            const QByteArrayView raw = result.RawValue(j);
            const size_t at = static_cast<size_t>(j);
            if (raw != QByteArrayView(lastRaw[at])) {
                lastRaw[at] = raw.toByteArray();
                lastText[at] = result.Value(j);
            }
            out.texts.push_back(lastText[at]);
        }
        if (++n % kProgressStep == 0) {
            if (cancel.IsCancelled())
                break;
            if (progress)
                progress(n);
        }
    }
    out.rowCount = n;
    if (cancel.IsCancelled()) {
        // A half-read stream is dropped with the session.
        out.status = SummaryRows::Cancelled;
        out.texts.clear();
        out.rowCount = 0;
    } else if (session.StreamFailed()) {
        out.status = SummaryRows::Broken;
        out.error = session.ErrorText();
        out.texts.clear();
        out.rowCount = 0;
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
    case SummaryRows::NoSession:
    case SummaryRows::Cancelled:
        break;
    }
    return QString();
}

}  // namespace workspace
