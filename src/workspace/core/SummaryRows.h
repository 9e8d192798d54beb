#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <vector>

#include "db/ConnectionSettings.h"
#include "platform/TaskRunner.h"

namespace workspace {

enum class SummaryKind { Town, County };

// What a summary reads: the chosen table and, for a township summary, the township.
struct SummaryRequest {
    SummaryKind kind = SummaryKind::County;
    QString table;
    QString town;
};

// How a summary's read ended, for the UI thread.
struct SummaryRows {
    enum Status { Loaded, NoTable, NoTown, NoSession, Refused, Broken, Cancelled };
    Status status = NoSession;
    // The statement was accepted: the grid's rows are to be replaced (or, when the rows did not
    // all come, emptied), never left as they were.
    bool started = false;
    int fieldCount = 0;
    int rowCount = 0;  // rows read (all of them when Loaded)
    QString error;     // the server's text (Refused, Broken)
};

// A run of rows as read, handed on while the next are read: fields 1 to fieldCount−1 of every
// row, decoded into one block of characters.
struct SummaryBatch {
    int firstRow = 0;  // of the summary, from 0
    int rowCount = 0;
    int width = 0;  // fields a row: fieldCount − 1
    std::vector<char16_t> chars;
    std::vector<uint32_t> ends;  // where each field's characters end, row after row

    // Field `field` (from 0, that is result field field + 1) of row `row` of this batch.
    QStringView Field(int row, int field) const
    {
        const size_t at = size_t(row) * size_t(width) + size_t(field);
        const uint32_t begin = at ? ends[at - 1] : 0;
        return QStringView(chars.data() + begin, qsizetype(ends[at] - begin));
    }
};

// Called on the task: with 0 once the statement has been accepted, then with the number of
// rows read so far every few thousand rows.
using SummaryProgress = std::function<void(int rows)>;
// Called on the task with each batch of rows, in order; answering false stops the read as a
// cancel does.
using SummaryBatchFn = std::function<bool(SummaryBatch&& batch)>;

// Checks the choices, reads the summary's rows on a session of its own and hands them to
// `batches` a few thousand at a time, and stops early when `cancel` is set. Memory stays that of
// a batch or two however many rows come. Shows nothing itself but the connection's retry
// question; the caller shows SummaryMessage.
SummaryRows FetchSummary(const db::ConnectionSettings& settings, const SummaryRequest& request,
                         const platform::CancelToken& cancel, const SummaryBatchFn& batches,
                         const SummaryProgress& progress = {});

// What to tell the user about a fetch that did not load: "请选择表.", "请选择乡镇." or the
// server's text; empty when there is nothing to say.
QString SummaryMessage(const SummaryRows& rows);

}  // namespace workspace
