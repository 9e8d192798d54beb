/*
 * Compares students against the registry in two ways, each checking `running` between units of
 * work and handing results to `deliver` in batches. CompareRows matches rows against an in-memory
 * RegistryIndex and delivers whatever is done each time batchMilliseconds have passed.
 * CompareRowsOnServer sends rows 500 at a time as one text to a look-up routine and maps the
 * numbered answers back to the rows' tags.
 */
#include "registry/core/RegistryCompare.h"

#include <QElapsedTimer>

#include "db/Session.h"
#include "db/SqlText.h"

namespace registry {

int CompareRows(const RegistryIndex& index, const std::vector<CompareRow>& rows, const std::atomic<bool>& running,
                const std::function<void(std::vector<CompareResult>&&)>& deliver, const CompareOptions& options)
{
    std::vector<CompareResult> batch;
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    // One memo is passed to every Match of this call.
    RegistryIndex::Memo memo;
    for (const CompareRow& row : rows) {
        if (!running.load())
            break;
        batch.push_back({row.tag, index.Match(row.name, row.document, &memo)});
        ++done;
        if (options.afterRow)
            options.afterRow(done - 1);
        // Delivery is by elapsed time, not row count. With the default of 100 ms, a run finishing
        // in 30 ms delivers everything in the final batch.
        if (clock.elapsed() >= options.batchMilliseconds) {
            deliver(std::move(batch));
            // After the move, clear returns the vector to a known empty state.
            batch.clear();
            clock.restart();
        }
    }
    if (!batch.empty())
        deliver(std::move(batch));
    return done;
}

bool CompareRowsOnServer(db::Session& session, const QString& base, const std::vector<CompareRow>& rows,
                         const std::atomic<bool>& running,
                         const std::function<void(std::vector<CompareResult>&&)>& deliver, QString* error)
{
    // Large enough that the calls cost little, small enough that the grid fills as they come.
    constexpr size_t kBatch = 500;
    db::SqlText call(session);
    call.Fixed(QStringLiteral("CALL ")).Ident(base).Fixed(QStringLiteral(".tarnwell_registry_lookup(?)"));
    // Stop is checked once per batch, so a stop request lets the current call finish.
    for (size_t from = 0; from < rows.size(); from += kBatch) {
        if (!running.load())
            break;
        const size_t to = std::min(rows.size(), from + kBatch);
        QString lines;
        for (size_t i = from; i < to; ++i) {
            // A tab or line break would split a student's line: a name never holds one.
            QString name = rows[i].name;
            QString document = rows[i].document;
            for (QString* text : {&name, &document})
                text->replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
            if (i > from)
                lines += u'\n';
            lines += name + u'\t' + document;
        }
        // The whole batch goes as one bound value: lines of name, tab, document.
        const db::BoundRows answer = session.QueryBound(call, {lines});
        if (!answer.ok) {
            *error = session.ErrorText();
            return false;
        }
        std::vector<CompareResult> batch;
        batch.reserve(to - from);
        for (const QStringList& row : answer.rows) {
            bool ok = false;
            // Column 0 is the 1-based line within this batch. For example, n = 1 in the second
            // batch maps to rows[500]. A value that is unparsable or out of range is skipped.
            const qsizetype n = row.value(0).toLongLong(&ok);
            if (!ok || n < 1 || size_t(n) > to - from)
                continue;
            RegistryMatch match;
            // Only an exact "1" counts as the document found.
            match.documentFound = row.value(1) == QLatin1String("1");
            match.sameNameCount = row.value(2).toInt();
            match.addresses = row.value(3);
            batch.push_back({rows[from + size_t(n) - 1].tag, match});
        }
        // Each batch is delivered even when no answer row was usable.
        deliver(std::move(batch));
    }
    return true;
}

}  // namespace registry
