#include "workspace/core/ReportUpload.h"

#include <QElapsedTimer>

#include "db/Session.h"
#include "db/Stamps.h"
#include "history/core/HistoryHook.h"
#include "platform/Prompter.h"
#include "workspace/core/ReportLog.h"
#include "workspace/core/WorkspaceLog.h"

namespace workspace {

namespace {

constexpr qsizetype kProtocolRoom = 4096;
constexpr unsigned kDuplicateEntry = 1062;  // ER_DUP_ENTRY
constexpr qsizetype kFallbackStatementBytes = 1 << 20;

QString DeletedLine()
{
    return QStringLiteral("程序已将上次上报数据删除.");
}

QString DeleteFailedLine()
{
    return QStringLiteral("上次上报数据删除失败.");
}

QString RolledBackLine()
{
    return QStringLiteral("因提交失败,数据已回滚.");
}

// The connection broke while the report was being committed and no rerun settled it.
QString UnknownLine(const QString& serverText)
{
    return QStringLiteral("提交时数据库连接中断(%1),无法确认此次上报是否已提交,请重新选择学校核对已报数据.")
        .arg(serverText);
}

// Said in the log when the report runs again after the server or the cluster undid it.
// The data tables' primary key is the server's own row counter, which a report never sets: a
// duplicate there is no fault of the rows but a clash of the counters of a cluster's nodes while
// one of them rejoins. A rerun draws new numbers.
bool CounterClash(unsigned errorNumber, const QString& serverText)
{
    return errorNumber == kDuplicateEntry && serverText.contains(QLatin1String("PRIMARY'"));
}

// A report that gave up waiting for the school's stamp or rows (another desk's transaction, or a
// cluster stalled while a node leaves) runs again: the stamps keep the rerun from undoing a
// report made meanwhile.
bool ReportConflict(unsigned errorNumber, const QString& serverText)
{
    return CounterClash(errorNumber, serverText) || db::IsLockWaitTimeout(errorNumber);
}

bool RerunsItself(const db::Session& session)
{
    return db::IsRetryableError(session.ErrorNumber()) || ReportConflict(session.ErrorNumber(), session.ErrorText());
}

QString RetryLine(const db::RetryNotice& notice)
{
    switch (notice.reason) {
    case db::RetryReason::Conflict:
        return QStringLiteral("与其他上报冲突,已回滚,第%1次重新上报.").arg(notice.attempt - 1);
    case db::RetryReason::ConnectionLost:
        // Lost at COMMIT, the run may have been committed: the rerun then writes the same rows
        // again, but the log must not claim a rollback.
        if (notice.commitUnknown)
            return QStringLiteral("数据库连接中断(%1),提交结果未知,已重新连接到%2,第%3次重新上报.")
                .arg(notice.serverText, notice.endpoint)
                .arg(notice.attempt - 1);
        return QStringLiteral("数据库连接中断(%1),已回滚,已重新连接到%2,第%3次重新上报.")
            .arg(notice.serverText, notice.endpoint).arg(notice.attempt - 1);
    case db::RetryReason::NodeNotReady:
        return QStringLiteral("数据库节点未就绪(%1),已回滚,已改连%2,第%3次重新上报.")
            .arg(notice.serverText, notice.endpoint).arg(notice.attempt - 1);
    }
    return QString();
}

// Appends "('v1','v2',…)" for one row, with as many values as the statement has columns.
void AppendRowValues(db::SqlText& text, const QStringList& row, int columns)
{
    text.Fixed(QStringLiteral("('"));
    for (int j = 0; j < columns; ++j) {
        if (j > 0)
            text.Fixed(QStringLiteral("','"));
        text.Value(row.value(j));
    }
    text.Fixed(QStringLiteral("')"));
}

QString NoColumnsText()
{
    return QStringLiteral("没有读到表的列名,无法上报,请重新选择表.");
}

void ShowServerError(const QString& text)
{
    platform::Say(text);
}

}  // namespace

db::SqlText DeleteReportStatement(const db::Session& session, const ReportRequest& request)
{
    using db::SqlArg;
    return db::Format(session, QStringLiteral(" delete from %s where  学校='%s' and 乡镇='%s'"),
                      {SqlArg::Ident(request.table), SqlArg::Value(request.school), SqlArg::Value(request.town)});
}

InsertPlan BuildInsertStatements(const db::Session& session, const ReportRequest& request, qsizetype maxBytes)
{
    InsertPlan plan;
    const int columns = static_cast<int>(request.columnNames.size()) - 1;
    if (columns < 1) {
        // Without columns the statement would insert nothing while the delete goes through.
        plan.error = NoColumnsText();
        return plan;
    }
    if (request.rows.empty())
        return plan;

    db::SqlText head(session);
    head.Fixed(QStringLiteral("INSERT INTO ")).Ident(request.table).Fixed(QStringLiteral(" ("));
    for (int j = 1; j <= columns; ++j)
        head.Ident(request.columnNames.at(j)).Fixed(j < columns ? QStringLiteral(",") : QStringLiteral(") VALUES"));
    if (!head.Ok()) {
        plan.error = head.Error();
        return plan;
    }

    // The rows go straight into one statement, which is the usual case; `ends` marks where
    // each row ends, should the statement have to be cut into several.
    InsertStatement whole{db::SqlText(session), 1, int(request.rows.size())};
    db::SqlText& text = whole.text;
    text.Append(head);
    std::vector<qsizetype> ends;
    ends.reserve(request.rows.size());
    for (const QStringList& row : request.rows) {
        if (!ends.empty())
            text.Fixed(QStringLiteral(","));
        AppendRowValues(text, row, columns);
        if (!text.Ok()) {
            plan.error = text.Error();
            return plan;
        }
        ends.push_back(text.Bytes().size());
    }
    text.Fixed(QStringLiteral(";"));
    if (text.Bytes().size() <= maxBytes) {
        plan.statements.push_back(std::move(whole));
        return plan;
    }

    // Rows [from, to) become one statement, each under the limit (a single row beyond it goes
    // alone). Row i's values run from after the comma that ends row i−1 to ends[i].
    const qsizetype headBytes = head.Bytes().size();
    auto rowStart = [&](size_t i) { return i == 0 ? headBytes : ends[i - 1] + 1; };
    auto flush = [&](size_t from, size_t to) {
        InsertStatement statement{db::SqlText(session), int(from) + 1, int(to - from)};
        statement.text.Reserve(headBytes + ends[to - 1] - rowStart(from) + 1);
        statement.text.Append(head);
        statement.text.Append(text, rowStart(from), ends[to - 1] - rowStart(from));
        statement.text.Fixed(QStringLiteral(";"));
        plan.statements.push_back(std::move(statement));
    };
    size_t from = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        // The statement of rows [from, i], with its head and closing ";".
        if (i > from && headBytes + ends[i] - rowStart(from) + 1 > maxBytes) {
            flush(from, i);
            from = i;
        }
    }
    flush(from, ends.size());
    return plan;
}

qsizetype MaxStatementBytes(db::Session& session)
{
    db::Result r = session.Query(QStringLiteral("SELECT @@max_allowed_packet"));
    if (!r.Next())
        return kFallbackStatementBytes;
    const qsizetype packet = r.Value(0).toLongLong();
    return packet > 2 * kProtocolRoom ? packet - kProtocolRoom : kFallbackStatementBytes;
}

QString InsertErrorMessage(const QString& serverError, int firstRow)
{
    const QString word = QStringLiteral("column");
    const qsizetype p = serverError.indexOf(word);
    if (p < 0)
        return QString();
    const QString rest = serverError.mid(p + word.size());
    const QString atRow = QStringLiteral("at row ");
    QString parsed;
    qsizetype from = 0;
    for (qsizetype at = rest.indexOf(atRow); at >= 0; at = rest.indexOf(atRow, from)) {
        parsed += rest.mid(from, at - from);
        parsed += QStringLiteral("\r\n->   第");
        from = at + atRow.size();
        qsizetype end = from;
        while (end < rest.size() && rest.at(end).isDigit() && rest.at(end).unicode() < 0x80)
            ++end;
        if (end > from) {
            // The server counts the rows of its statement; the log names the grid row.
            parsed += QString::number(rest.mid(from, end - from).toLongLong() + firstRow - 1);
            from = end;
        }
    }
    parsed += rest.mid(from);
    return QStringLiteral("程序上报数据失败,失败原因:\r\n->   列名") + parsed + QStringLiteral("行有空白特殊符号.");
}

namespace {

bool NoStamps(unsigned errorNumber)
{
    return errorNumber == 1146 || errorNumber == 1142 || errorNumber == 1143;  // no such table; denied
}

// The school's stamps as one run of a report found them, and what became of the comparison.
struct StampWatch {
    bool enabled = true;  // false on a database without stamps (not yet brought up to date)
    bool first = true;
    db::Stamp table;      // found by the first run
    db::Stamp school;
    bool superseded = false;
    bool gone = false;
    db::Stamp standing;   // the stamp that stands, when superseded
};

// Says why the report was not run again.
QString SupersededLine(const db::Stamp& standing, bool deleteOnly)
{
    if (standing.op == QLatin1String(db::stampop::kReport) || standing.op == QLatin1String(db::stampop::kDelete))
        return QStringLiteral("%1之后其他用户已上报本校数据(%2,%3条),以其上报为准,程序未重新%4,请重新选择学校核对已报数据.")
            .arg(deleteOnly ? QStringLiteral("此次删除") : QStringLiteral("此次上报"), db::StandingText(standing))
            .arg(standing.rowCount)
            .arg(deleteOnly ? QStringLiteral("删除") : QStringLiteral("上报"));
    return QStringLiteral("%1之后此表已被他人改动(%2),程序未重新%3,请重新选择表核对.")
        .arg(deleteOnly ? QStringLiteral("此次删除") : QStringLiteral("此次上报"), db::StandingText(standing),
             deleteOnly ? QStringLiteral("删除") : QStringLiteral("上报"));
}

QString TableGoneLine()
{
    return QStringLiteral("此表正在被删除,无法上报,请重新选择表.");
}

// R1 and R2 of a run: the table's stamp (a plain read) and the school's, locked. False ends the
// run: the server failed, or (on a rerun) another desk acted since the first run.
bool TakeStamps(db::Session& s, const ReportRequest& request, const QString& token, StampWatch& watch,
                db::Stamp& school)
{
    school = db::Stamp();
    if (!watch.enabled)
        return true;
    db::Stamp table;
    if (!db::ReadTableStamp(s, request.table, db::StampLock::None, table)) {
        if (NoStamps(s.ErrorNumber()) && watch.first) {
            // No stamps on this database yet, or none this desk's account may read: reports
            // work as before.
            watch.enabled = false;
            return true;
        }
        return false;
    }
    if (table.found && table.op == QLatin1String(db::stampop::kDropping)) {
        watch.gone = true;
        return false;
    }
    if (!db::ReadReportStamp(s, request.table, request.town, request.school, db::StampLock::Update, school))
        return false;
    if (watch.first) {
        watch.first = false;
        watch.table = table;
        watch.school = school;
        return true;
    }
    if (school.found && school.token == token)
        return true;  // cannot be: an earlier run of this report would have committed
    if (!school.SameAs(watch.school) || !table.SameAs(watch.table)) {
        watch.superseded = true;
        watch.standing = school.SameAs(watch.school) ? table : school;
        return false;
    }
    return true;
}

UploadResult RunReport(db::Session& session, const ReportRequest& request, ReportLog& log,
                       const UploadOptions& options, bool deleteOnly)
{
    UploadResult result;
    QElapsedTimer clock;
    clock.start();
    const UploadObserver& observer = options.observer;
    const qsizetype maxBytes = deleteOnly                      ? 0
                               : options.maxStatementBytes > 0 ? options.maxStatementBytes
                                                               : MaxStatementBytes(session);
    const QString token = db::NewStampToken();
    StampWatch watch;
    InsertPlan plan;
    db::RetryPolicy retry;
    retry.readCommitted = true;
    retry.onRetry = [&](const db::RetryNotice& notice) { log.AppendReportLine(RetryLine(notice)); };
    retry.alsoConflict = ReportConflict;
    // The answer to COMMIT was lost: the school's stamp says whose report stands.
    retry.checkLostCommit = [&](db::Session& s) {
        if (!watch.enabled)
            return db::CommitCheck::NotApplied;  // as before stamps: the same rows again
        db::Stamp school;
        db::Stamp table;
        if (!db::ReadReportStamp(s, request.table, request.town, request.school, db::StampLock::None, school) ||
            !db::ReadTableStamp(s, request.table, db::StampLock::None, table))
            return db::CommitCheck::Unknown;
        if (school.found && school.token == token)
            return db::CommitCheck::Applied;
        if (school.SameAs(watch.school) && table.SameAs(watch.table))
            return db::CommitCheck::NotApplied;
        watch.superseded = true;
        watch.standing = school.SameAs(watch.school) ? table : school;
        return db::CommitCheck::Unknown;
    };
    const db::SqlText deleteRows = DeleteReportStatement(session, request);
    // The rows the report replaces are kept by the server in the same transaction.
    const QString historyDb = history::SessionHistoryDatabase(session);
    // Each run starts again from the request, the copy taken before the upload.
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        result = UploadResult();
        db::Stamp school;
        if (!TakeStamps(s, request, token, watch, school)) {
            if (!watch.superseded && !watch.gone && !RerunsItself(s)) {
                result.outcome = UploadOutcome::DeleteFailed;
                log.AppendReportLine(DeleteFailedLine() + QStringLiteral("(") + s.ErrorText() + QStringLiteral(")"));
            }
            return false;
        }
        bool recorded = true;
        if (!s.Execute(history::BeginStatement(s, historyDb, request.table, request.town, request.school,
                                               deleteOnly ? history::ChangeKind::Delete : history::ChangeKind::Report,
                                               watch.enabled ? token : QString()))) {
            if (!history::HistoryMissing(s.ErrorNumber())) {
                if (!RerunsItself(s)) {
                    // Said as a failed delete, which it stands in front of, with the server's reason.
                    result.outcome = UploadOutcome::DeleteFailed;
                    log.AppendReportLine(DeleteFailedLine() + QStringLiteral("(") + s.ErrorText() +
                                         QStringLiteral(")"));
                }
                return false;
            }
            recorded = false;  // a database that keeps no history yet
        }
        // The rows are put into statements while the server deletes the old ones.
        const bool sent = s.SendExecute(deleteRows);
        if (sent && !deleteOnly)
            plan = BuildInsertStatements(s, request, maxBytes);
        if (!sent || !s.FinishExecute()) {
            // A failure that makes the report run again is said once, by the retry line.
            if (RerunsItself(s))
                return false;
            result.outcome = UploadOutcome::DeleteFailed;
            log.AppendReportLine(DeleteFailedLine());
            return false;
        }
        if (!deleteOnly)
            log.AppendReportLine(DeletedLine());
        if (observer)
            observer(UploadStep::Deleted);
        result.outcome = UploadOutcome::InsertFailed;
        if (!plan.error.isEmpty()) {
            log.ClearReportLog();
            ShowServerError(plan.error);
            return false;
        }
        quint64 inserted = 0;
        for (const InsertStatement& statement : plan.statements) {
            if (!s.Execute(statement.text)) {
                if (RerunsItself(s))
                    return false;
                log.ClearReportLog();
                const QString message = InsertErrorMessage(s.ErrorText(), statement.firstRow);
                if (message.isEmpty())
                    ShowServerError(s.ErrorText());
                else
                    log.AppendReportLine(message);
                return false;
            }
            inserted += s.AffectedRows();
        }
        result.inserted = inserted;
        if (recorded && !s.Execute(history::EndStatement(s, historyDb)))
            return false;
        if (watch.enabled &&
            !db::WriteReportStamp(s, request.table, request.town, request.school, school.found,
                                  deleteOnly ? db::stampop::kDelete : db::stampop::kReport, token,
                                  static_cast<qint64>(inserted))) {
            if (!RerunsItself(s))
                ShowServerError(s.ErrorText());
            return false;
        }
        if (observer)
            observer(UploadStep::Inserted);
        return true;
    }, retry);
    switch (outcome) {
    case db::TransactionOutcome::Committed:
        result.outcome = UploadOutcome::Reported;
        // Only a committed report is a reported one.
        if (deleteOnly)
            log.AppendReportLine(DeletedLine());
        else
            log.AppendReportLine(QStringLiteral("此次成功上报:%1条数据,请核对.").arg(result.inserted));
        break;
    case db::TransactionOutcome::CommitFailed:
        result.outcome = UploadOutcome::CommitFailed;
        // The server's reason goes with it: a failed commit otherwise looks like any other.
        log.AppendReportLine(RolledBackLine() + QStringLiteral("(") + session.ErrorText() +
                             QStringLiteral(")"));
        break;
    case db::TransactionOutcome::OutcomeUnknown:
        if (watch.superseded)
            break;
        result.outcome = UploadOutcome::Unknown;
        log.AppendReportLine(UnknownLine(session.ErrorText()));
        break;
    case db::TransactionOutcome::RolledBack:
        // A delete-only report that failed has said so; it had nothing else to roll back.
        if (watch.superseded || watch.gone || (deleteOnly && result.outcome == UploadOutcome::DeleteFailed))
            break;
        // After the last retry the server's reason is shown; other failures said theirs.
        log.AppendReportLine(RerunsItself(session) ? RolledBackLine() + session.ErrorText()
                                                                        : RolledBackLine());
        break;
    }
    if (outcome != db::TransactionOutcome::Committed && watch.superseded) {
        result = UploadResult();
        result.outcome = UploadOutcome::Superseded;
        result.standing = db::StandingText(watch.standing);
        log.AppendReportLine(SupersededLine(watch.standing, deleteOnly));
    } else if (outcome != db::TransactionOutcome::Committed && watch.gone) {
        result = UploadResult();
        result.outcome = UploadOutcome::TableGone;
        log.AppendReportLine(TableGoneLine());
    }
    qCDebug(lcWorkspace).noquote() << (deleteOnly ? "delete report" : "upload") << request.table << request.town
                                   << request.school << "rows" << request.rows.size() << "inserted"
                                   << result.inserted << "statements" << plan.statements.size() << "outcome"
                                   << static_cast<int>(result.outcome) << clock.elapsed() << "ms";
    return result;
}

}  // namespace

UploadResult UploadReport(db::Session& session, const ReportRequest& request, ReportLog& log,
                          const UploadOptions& options)
{
    return RunReport(session, request, log, options, false);
}

bool DeleteReportedRows(db::Session& session, const ReportRequest& request, ReportLog& log)
{
    ReportRequest nothing = request;
    nothing.rows.clear();
    return RunReport(session, nothing, log, {}, true).outcome == UploadOutcome::Reported;
}

}  // namespace workspace
