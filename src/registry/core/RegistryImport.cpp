#include "registry/core/RegistryImport.h"

#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "office/ExcelWorkbook.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace registry {

namespace {

constexpr qsizetype kProtocolRoom = 4096;
constexpr qsizetype kFallbackStatementBytes = 1 << 20;

qsizetype MaxStatementBytes(db::Session& session)
{
    db::Result r = session.Query(QStringLiteral("SELECT @@max_allowed_packet"));
    if (!r.Next())
        return kFallbackStatementBytes;
    const qsizetype packet = r.Value(0).toLongLong();
    return packet > 2 * kProtocolRoom ? packet - kProtocolRoom : kFallbackStatementBytes;
}

ImportResult Refuse(const QString& why)
{
    ImportResult result;
    result.outcome = ImportOutcome::Refused;
    result.error = why;
    return result;
}

// The multi-row insert into the copy, sent while the next one is built.
class InsertStream {
public:
    InsertStream(db::Session& session, const QString& table, qsizetype maxBytes)
        : m_session(session), m_maxBytes(maxBytes), m_head(session)
    {
        m_head.Fixed(QStringLiteral("INSERT INTO "))
            .Ident(table)
            .Fixed(QStringLiteral(" (乡镇,行政村,姓名,证件号码) VALUES "));
        Start();
    }

    // Adds the record of workbook row `sheetRow`; false when a value cannot be sent or a
    // statement failed.
    bool Add(int sheetRow, const QString& town, const QString& village, const QString& name, const QString& document)
    {
        db::SqlText row(m_session);
        row.Fixed(QStringLiteral("('")).Value(town).Fixed(QStringLiteral("','")).Value(village);
        row.Fixed(QStringLiteral("','")).Value(name).Fixed(QStringLiteral("','")).Value(document);
        row.Fixed(QStringLiteral("')"));
        if (!row.Ok()) {
            m_error = QStringLiteral("第%1行: %2").arg(sheetRow).arg(row.Error());
            return false;
        }
        if (m_rows > 0 && m_text->Bytes().size() + row.Bytes().size() + 1 > m_maxBytes && !Flush())
            return false;
        if (m_rows > 0)
            m_text->Fixed(QStringLiteral(","));
        m_text->Append(row);
        ++m_rows;
        return true;
    }

    // Sends what is left and waits for every statement.
    bool Finish() { return (m_rows == 0 || Flush()) && Wait(); }
    // Drops the rows not yet sent; the statement under way must still end before a rollback.
    void Abandon() { Wait(); }

    quint64 Inserted() const { return m_inserted; }
    QString Error() const { return m_error; }
    std::function<void(ImportStep, db::Session&)> observer;

private:
    void Start()
    {
        m_text.emplace(m_session);
        m_text->Reserve(std::min<qsizetype>(m_maxBytes + 64, 16 << 20));
        m_text->Append(m_head);
        m_rows = 0;
    }

    bool Wait()
    {
        if (!m_pending)
            return true;
        m_pending = false;
        if (!m_session.FinishExecute()) {
            m_error = m_session.ErrorText();
            return false;
        }
        m_inserted += m_session.AffectedRows();
        if (observer)
            observer(ImportStep::StatementDone, m_session);
        return true;
    }

    bool Flush()
    {
        m_text->Fixed(QStringLiteral(";"));
        if (!Wait())
            return false;
        if (!m_session.SendExecute(*m_text)) {
            m_error = m_session.ErrorText();
            return false;
        }
        m_pending = true;
        Start();
        return true;
    }

    db::Session& m_session;
    qsizetype m_maxBytes;
    db::SqlText m_head;
    std::optional<db::SqlText> m_text;
    int m_rows = 0;
    bool m_pending = false;
    quint64 m_inserted = 0;
    QString m_error;
};


// Which of `tables` exist, spelled exactly so; false when the server does not answer.
bool ExistingTables(db::Session& session, const QStringList& tables, QStringList& existing)
{
    db::SqlText sql(session);
    sql.Fixed(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME IN ("));
    for (int i = 0; i < tables.size(); ++i)
        sql.Append(db::Format(session, i ? QStringLiteral(",'%s'") : QStringLiteral("'%s'"), {db::SqlArg::Value(tables.at(i))}));
    sql.Fixed(QStringLiteral(")"));
    db::Result result = session.Query(sql);
    if (!result.IsValid())
        return false;
    existing.clear();
    while (result.Next())
        if (tables.contains(result.Value(0)))
            existing << result.Value(0);
    return true;
}

// The server, as a number that the nodes of a cluster do not share (they may share a server id,
// and the nodes of a test cluster share a host): a connection id means something only there.
QString ServerTag()
{
    return QStringLiteral("CRC32(CONCAT(@@hostname,':',@@port))");
}

bool DropTables(db::Session& session, const QStringList& tables)
{
    if (tables.isEmpty())
        return true;
    db::SqlText sql(session);
    sql.Fixed(QStringLiteral("DROP TABLE IF EXISTS "));
    for (int i = 0; i < tables.size(); ++i) {
        if (i)
            sql.Fixed(QStringLiteral(","));
        sql.Ident(tables.at(i));
    }
    return session.Execute(sql);
}

// Drops the copies of imports that were cut off: those made on this server by a connection that
// is gone, and any a day old (made on another node of a cluster, whose connections this server
// does not see, or by an older version of the program). An import under way keeps its copy.
void DropAbandoned(db::Session& session)
{
    db::Result own = session.Query(QStringLiteral("SELECT ") + ServerTag());
    const QString server = own.Next() ? own.Value(0) : QString();
    QSet<QString> live;
    db::Result ids = session.Query(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST"));
    while (ids.Next())
        live.insert(ids.Value(0));
    db::Result tables = session.Query(db::Format(
        session,
        QStringLiteral("SELECT TABLE_NAME,CREATE_TIME<NOW()-INTERVAL 1 DAY FROM information_schema.TABLES "
                       "WHERE TABLE_SCHEMA=DATABASE() AND (TABLE_NAME LIKE '%s%' OR TABLE_NAME LIKE '%s%')"),
        {db::SqlArg::Value(RegistryStagingTable(QString())), db::SqlArg::Value(RegistryRetiredTable(QString()))}));
    if (server.isEmpty() || !ids.IsValid() || !tables.IsValid())
        return;
    QStringList abandoned;
    while (tables.Next()) {
        const QString name = tables.Value(0);
        const bool old = tables.Value(1) == QStringLiteral("1");
        QString tag = name.mid(RegistryStagingTable(QString()).size());
        if (!name.startsWith(RegistryStagingTable(QString())) && !name.startsWith(RegistryRetiredTable(QString())))
            continue;  // the server matched the names without case
        const QStringList parts = tag.split(u'_');
        const bool mine = parts.size() == 2 && parts.at(0) == server;
        if (old || (mine && !live.contains(parts.at(1))))
            abandoned << name;
    }
    for (const QString& name : abandoned)
        DropTables(session, {name});
}

}  // namespace

QString RegistryStagingTable(const QString& tag)
{
    return db::kRegistryTable + QStringLiteral("_新") + tag;
}

QString RegistryRetiredTable(const QString& tag)
{
    return db::kRegistryTable + QStringLiteral("_旧") + tag;
}

const QStringList& ImportColumnCaptions()
{
    static const QStringList captions{QStringLiteral("乡镇列号"), QStringLiteral("行政村列号"),
                                      QStringLiteral("姓名列号"), QStringLiteral("证件号码列号")};
    return captions;
}

ColumnParse ParseImportColumns(const QStringList& typed)
{
    ColumnParse parse;
    for (int i = 0; i < 4; ++i) {
        if (typed.value(i).isEmpty()) {
            parse.error = QStringLiteral("请输入各字段所在列号");
            return parse;
        }
    }
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = typed.at(i).trimmed().toInt(&ok);
        if (!ok || numbers[i] < 1) {
            parse.error = QStringLiteral("%1必须是大于0的整数.").arg(ImportColumnCaptions().at(i));
            return parse;
        }
    }
    parse.columns = {numbers[0], numbers[1], numbers[2], numbers[3]};
    parse.ok = true;
    return parse;
}

QString CheckColumnsAgainstSheet(const ImportColumns& columns, int usedColumns)
{
    const int numbers[4] = {columns.town, columns.village, columns.name, columns.document};
    for (int i = 0; i < 4; ++i) {
        if (numbers[i] < 1 || numbers[i] > usedColumns)
            return QStringLiteral("%1%2超出了工作表的数据范围(共%3列),建档立卡库未改动.")
                .arg(ImportColumnCaptions().at(i))
                .arg(numbers[i])
                .arg(usedColumns);
    }
    return QString();
}

ImportResult ImportRegistry(db::Session& session, office::ExcelWorkbook& workbook, const ImportColumns& columns,
                            const ImportOptions& options)
{
    ImportResult result;
    workbook.WorksheetCount();
    const int usedColumns = workbook.UsedColumnCount();
    const int lastRow = workbook.UsedRowCount();
    if (workbook.HasError()) {
        result.error = workbook.ErrorText();
        return result;
    }
    const QString columnError = CheckColumnsAgainstSheet(columns, usedColumns);
    if (!columnError.isEmpty())
        return Refuse(columnError);
    if (lastRow < kFirstDataRow)
        return Refuse(QStringLiteral("工作表只有%1行,从第%2行起没有可导入的数据,建档立卡库未改动.")
                          .arg(lastRow)
                          .arg(kFirstDataRow));

    const qsizetype maxBytes = options.maxStatementBytes > 0 ? options.maxStatementBytes : MaxStatementBytes(session);
    // Every copy this import made, one per run: each run starts from a table of its own, named
    // after its connection, so neither a rerun nor another administrator's import can add to it.
    QStringList copies;
    QString staging, retired;
    auto fail = [&](const QString& error, ImportOutcome outcome = ImportOutcome::Failed) {
        // The copies go; the registry was never touched. After a lost connection the ping
        // brings a fresh one.
        if (!copies.isEmpty() && session.Ping())
            DropTables(session, copies);
        result.outcome = outcome;
        result.error = error;
        return result;
    };

    // A registry held by another session makes the swap wait; not for ever, also on a new
    // connection after a lost one.
    if (!session.ApplySessionSetting(db::Format(session, QStringLiteral("SET SESSION lock_wait_timeout=%d"),
                                                {db::SqlArg::Int(std::max(1, options.lockWaitSeconds))})))
        return fail(session.ErrorText());

    bool cancelled = false;
    QString error;
    quint64 inserted = 0;
    db::RetryPolicy policy;
    // The answer to COMMIT was lost: the run's own copy shows whether its rows went in.
    policy.checkLostCommit = [&](db::Session& s) {
        db::Result count = s.Query(db::Format(s, QStringLiteral("SELECT COUNT(*) FROM %s"), {db::SqlArg::Ident(staging)}));
        if (!count.Next())
            return s.ErrorNumber() == 1146 ? db::CommitCheck::NotApplied : db::CommitCheck::Unknown;  // no such table
        const quint64 rows = count.Value(0).toULongLong();
        if (rows == inserted)
            return db::CommitCheck::Applied;
        return rows == 0 ? db::CommitCheck::NotApplied : db::CommitCheck::Unknown;
    };
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        error.clear();
        inserted = 0;
        db::Result tag = s.Query(QStringLiteral("SELECT CONCAT(%1,'_',CONNECTION_ID())").arg(ServerTag()));
        if (!tag.Next())
            return false;
        staging = RegistryStagingTable(tag.Value(0));
        retired = RegistryRetiredTable(tag.Value(0));
        copies << staging;
        DropAbandoned(s);
        // The copy takes the registry's own schema. Both statements commit by themselves.
        if (!DropTables(s, {staging, retired})
            || !s.Execute(db::Format(s, QStringLiteral("CREATE TABLE %s LIKE %s"),
                                     {db::SqlArg::Ident(staging), db::SqlArg::Ident(db::kRegistryTable)})))
            return false;
        if (options.observer)
            options.observer(ImportStep::StagingReady, s);
        InsertStream stream(s, staging, maxBytes);
        stream.observer = options.observer;
        ImportProgress progress;
        progress.lastRow = lastRow;
        for (int i = kFirstDataRow; i <= lastRow; ++i) {
            if (options.cancelled && options.cancelled()) {
                cancelled = true;
                stream.Abandon();
                return false;
            }
            const QString town = workbook.ReadCell(i, columns.town);
            const QString village = workbook.ReadCell(i, columns.village);
            const QString name = workbook.ReadCell(i, columns.name);
            const QString document = workbook.ReadCell(i, columns.document);
            if (workbook.HasError()) {
                error = workbook.ErrorText();
                stream.Abandon();
                return false;
            }
            if (!stream.Add(i, town, village, name, document)) {
                error = stream.Error();
                stream.Abandon();
                return false;
            }
            if (options.progress) {
                progress.row = i;
                progress.document = document;
                progress.submitted = stream.Inserted();
                options.progress(progress);
            }
        }
        if (!stream.Finish()) {
            error = stream.Error();
            return false;
        }
        inserted = stream.Inserted();
        if (options.observer)
            options.observer(ImportStep::AllInserted, s);
        // The last moment to stop: after the swap the new registry is in place.
        if (options.cancelled && options.cancelled()) {
            cancelled = true;
            return false;
        }
        return true;
    }, policy);
    if (cancelled)
        return fail(QString(), ImportOutcome::Cancelled);
    if (outcome != db::TransactionOutcome::Committed)
        return fail(error.isEmpty() ? session.ErrorText() : error);

    // Both names change in one statement: readers see the old registry or the new one, never none.
    const db::SqlText swap = db::Format(session, QStringLiteral("RENAME TABLE %s TO %s,%s TO %s"),
                                        {db::SqlArg::Ident(db::kRegistryTable), db::SqlArg::Ident(retired),
                                         db::SqlArg::Ident(staging), db::SqlArg::Ident(db::kRegistryTable)});
    if (options.observer)
        options.observer(ImportStep::Swapping, session);
    bool swapped = session.Execute(swap);
    if (!swapped && db::IsLostConnection(session.ErrorNumber())) {
        // The answer was lost, not necessarily the swap: the tables say which happened. When the
        // copy is still there and nothing was retired, the swap is made once more.
        const QString lost = session.ErrorText();
        QStringList existing;
        if (!session.Ping() || !ExistingTables(session, {staging, retired}, existing)) {
            result.outcome = ImportOutcome::Unknown;
            result.error = lost;
            return result;
        }
        if (existing == QStringList{retired})
            swapped = true;
        else if (existing == QStringList{staging})
            swapped = session.Execute(swap);
        else
            return fail(lost, ImportOutcome::Unknown);
    }
    if (!swapped)
        return fail(session.ErrorText());
    copies.removeAll(staging);
    copies << retired;
    // A failed drop only leaves the old rows behind; a later import removes them.
    DropTables(session, copies);
    result.outcome = ImportOutcome::Imported;
    result.inserted = inserted;
    return result;
}

}  // namespace registry
