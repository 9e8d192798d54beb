#include "workspace/core/SummaryRows.h"

#include <QElapsedTimer>
#include <QStringDecoder>
#include <array>
#include <atomic>

#include "db/Session.h"
#include "db/SqlText.h"
#include "platform/GbkText.h"
#include "workspace/core/WorkspaceLog.h"

namespace workspace {

namespace {

constexpr int kProgressStep = 8192;
constexpr int kBatchRows = 4096;

// GBK two-byte characters decoded through ICU on first sight and remembered, by lead byte
// 0x81-0xFE and trail byte 0x40-0xFE: a summary holds millions of short texts of a few thousand
// characters, and one ICU call per text costs more than reading the rows. 0 = not looked up yet,
// kIcuOnly = leave the text to ICU (no single character, or none at all). Racing lookups store
// the same value.
constexpr char16_t kIcuOnly = 0xFFFF;  // a noncharacter: no GBK text decodes to it
std::array<std::atomic<char16_t>, 126 * 191> g_gbkPairs{};

Q_NEVER_INLINE char16_t LookUpPair(uchar lead, uchar trail, size_t at)
{
    const char bytes[2] = {char(lead), char(trail)};
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes, 2));
    char16_t unit = kIcuOnly;
    if (!decoder.hasError() && text.size() == 1 && !text.front().isSurrogate() &&
        text.front() != QChar::ReplacementCharacter && text.front().unicode() != kIcuOnly)
        unit = text.front().unicode();
    g_gbkPairs[at].store(unit, std::memory_order_relaxed);
    return unit;
}

// Appends the characters of GBK `raw` to `out`; false (and `out` as it was) for bytes that only
// ICU should read: a lone or malformed lead byte, a code with no character.
bool AppendGbk(QByteArrayView raw, std::vector<char16_t>& out)
{
    const size_t start = out.size();
    out.resize(start + size_t(raw.size()));  // never more characters than bytes
    char16_t* p = out.data() + start;
    const uchar* b = reinterpret_cast<const uchar*>(raw.data());
    const uchar* const end = b + raw.size();
    while (b < end) {
        const uchar lead = *b;
        if (lead < 0x80) {
            *p++ = lead;
            ++b;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF || end - b < 2 || b[1] < 0x40 || b[1] == 0x7F || b[1] == 0xFF) {
            out.resize(start);
            return false;
        }
        const size_t at = size_t(lead - 0x81) * 191 + size_t(b[1] - 0x40);
        char16_t unit = g_gbkPairs[at].load(std::memory_order_relaxed);
        if (!unit)
            unit = LookUpPair(lead, b[1], at);
        if (unit == kIcuOnly) {
            out.resize(start);
            return false;
        }
        *p++ = unit;
        b += 2;
    }
    out.resize(size_t(p - out.data()));
    return true;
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
            batch.ends.push_back(uint32_t(batch.chars.size()));
        }
        ++batch.rowCount;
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
            if (cancel.IsCancelled())
                break;
            if (progress)
                progress(n);
        }
    }
    out.rowCount = n;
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
    case SummaryRows::NoSession:
    case SummaryRows::Cancelled:
        break;
    }
    return QString();
}

}  // namespace workspace
