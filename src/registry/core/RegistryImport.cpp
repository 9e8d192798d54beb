#include "registry/core/RegistryImport.h"

#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "office/ExcelWorkbook.h"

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
    InsertStream(db::Session& session, qsizetype maxBytes) : m_session(session), m_maxBytes(maxBytes), m_head(session)
    {
        m_head.Fixed(QStringLiteral("INSERT INTO "))
            .Ident(RegistryStagingTable())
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

}  // namespace

QString RegistryStagingTable()
{
    return db::kRegistryTable + QStringLiteral("_新");
}

QString RegistryRetiredTable()
{
    return db::kRegistryTable + QStringLiteral("_旧");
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

    auto fail = [&](const QString& error, ImportOutcome outcome = ImportOutcome::Failed) {
        result.outcome = outcome;
        result.error = error;
        return result;
    };
    const qsizetype maxBytes = options.maxStatementBytes > 0 ? options.maxStatementBytes : MaxStatementBytes(session);
    // A registry held by another session makes the swap wait; not for ever.
    if (!session.Execute(db::Format(session, QStringLiteral("SET SESSION lock_wait_timeout=%d"),
                                    {db::SqlArg::Int(std::max(1, options.lockWaitSeconds))})))
        return fail(session.ErrorText());
    // Leftovers of an import that was cut off go first; the copy takes the registry's own schema.
    if (!session.Execute(db::Format(session, QStringLiteral("DROP TABLE IF EXISTS %s,%s"),
                                    {db::SqlArg::Ident(RegistryStagingTable()),
                                     db::SqlArg::Ident(RegistryRetiredTable())}))
        || !session.Execute(db::Format(session, QStringLiteral("CREATE TABLE %s LIKE %s"),
                                       {db::SqlArg::Ident(RegistryStagingTable()),
                                        db::SqlArg::Ident(db::kRegistryTable)})))
        return fail(session.ErrorText());

    auto dropStaging = [&] {
        const QString error = session.ErrorText();
        session.Execute(db::Format(session, QStringLiteral("DROP TABLE IF EXISTS %s"),
                                   {db::SqlArg::Ident(RegistryStagingTable())}));
        return error;
    };
    if (options.observer)
        options.observer(ImportStep::StagingReady, session);

    bool cancelled = false;
    QString error;
    quint64 inserted = 0;
    const db::TransactionOutcome outcome = db::RunTransaction(session, [&](db::Session& s) {
        InsertStream stream(s, maxBytes);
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
    });
    if (cancelled) {
        dropStaging();
        return fail(QString(), ImportOutcome::Cancelled);
    }
    if (outcome != db::TransactionOutcome::Committed) {
        const QString why = error.isEmpty() ? session.ErrorText() : error;
        dropStaging();
        return fail(why);
    }
    // Both names change in one statement: readers see the old registry or the new one, never none.
    if (!session.Execute(db::Format(session, QStringLiteral("RENAME TABLE %s TO %s,%s TO %s"),
                                    {db::SqlArg::Ident(db::kRegistryTable), db::SqlArg::Ident(RegistryRetiredTable()),
                                     db::SqlArg::Ident(RegistryStagingTable()),
                                     db::SqlArg::Ident(db::kRegistryTable)})))
        return fail(dropStaging());
    // A failed drop only leaves the old rows behind; the next import removes them.
    session.Execute(db::Format(session, QStringLiteral("DROP TABLE %s"), {db::SqlArg::Ident(RegistryRetiredTable())}));
    result.outcome = ImportOutcome::Imported;
    result.inserted = inserted;
    return result;
}

}  // namespace registry
