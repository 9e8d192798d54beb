/*
 * Reads and writes the stamp rows of table_stamp (one per table) and report_stamp (one per table,
 * town and school), building every statement with SqlText so that a statement with a failed piece
 * is never sent. Writes take the account and time from the server (USER(), NOW(6)) and the desk
 * name from this machine. Every read selects kColumns and maps its columns by position.
 * ClaimTableName learns from the INSERT's duplicate-key error that another unit holds the name,
 * then reads that unit's stamp.
 */
#include "db/Stamps.h"

#include <QRandomGenerator>
#include <QSysInfo>

#include "db/Session.h"
#include "db/SqlText.h"

namespace db {

namespace {

// The server's error number for a duplicate key, which ClaimTableName takes as another unit's
// claim.
constexpr unsigned kDuplicateEntry = 1062;

// Time is cut to whole seconds from the microseconds NOW(6) stores, and the order sets the indexes
// TakeRow reads. Only concatenated into Fixed text: inside a Format string its %s would be taken
// as a placeholder.
const QString kColumns = QStringLiteral("op,who,host,DATE_FORMAT(stamped_at,'%Y-%m-%d %H:%i:%s'),token,row_count");

QString LockClause(StampLock lock)
{
    switch (lock) {
    case StampLock::None:
        return QString();
    case StampLock::Share:
        return QStringLiteral(" LOCK IN SHARE MODE");
    case StampLock::Update:
        return QStringLiteral(" FOR UPDATE");
    }
    // Reached only for a value outside the enum's three.
    return QString();
}

void TakeRow(Result& result, Stamp& out)
{
    // Reset first, so a query with no row leaves found false and name empty.
    out = Stamp();
    if (!result.Next())
        return;
    out.found = true;
    out.op = result.Value(0);
    out.who = result.Value(1);
    out.host = result.Value(2);
    out.at = result.Value(3);
    out.token = result.Value(4);
    out.rowCount = result.Value(5).toLongLong();
}

// False only when the statement failed to build or the query was invalid. A missing row gives true
// with found unset.
bool ReadOne(Session& session, const SqlText& sql, Stamp& out)
{
    if (!sql.Ok())
        return false;
    Result result = session.Query(sql);
    if (!result.IsValid())
        return false;
    TakeRow(result, out);
    return true;
}

// The INSERT of a table's stamp, written by the server's own account and clock.
SqlText InsertTableStamp(Session& session, const QString& table, const char* op, const QString& token, qint64 rowCount)
{
    SqlText sql(session);
    // The op comes from the stampop constants as fixed Latin-1 text, and row_count goes in
    // unquoted.
    sql.Fixed(QStringLiteral("INSERT INTO table_stamp (tbl,op,who,host,stamped_at,token,row_count) VALUES ('"))
        .Value(table)
        .Fixed(QStringLiteral("','"))
        .Fixed(QLatin1String(op))
        .Fixed(QStringLiteral("',USER(),'"))
        .Value(DeskHostName())
        .Fixed(QStringLiteral("',NOW(6),'"))
        .Value(token)
        .Fixed(QStringLiteral("',"))
        .Number(rowCount)
        .Fixed(QStringLiteral(")"));
    return sql;
}

}  // namespace

QString NewStampToken()
{
    QString token;
    // Four 32-bit random values, each padded to 8 hex digits, so 0x1a becomes "0000001a" and the
    // token has 32 digits in all.
    for (int i = 0; i < 4; ++i)
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return token;
}

QString DeskHostName()
{
    // At most 191 UTF-16 units of the machine name.
    return QSysInfo::machineHostName().left(191);
}

bool ReadTableStamp(Session& session, const QString& table, StampLock lock, Stamp& out)
{
    SqlText sql(session);
    sql.Fixed(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM table_stamp WHERE tbl='"))
        .Value(table)
        .Fixed(QStringLiteral("'") + LockClause(lock));
    return ReadOne(session, sql, out);
}

bool ReadReportStamp(Session& session, const QString& table, const QString& town, const QString& school,
                     StampLock lock, Stamp& out)
{
    SqlText sql(session);
    sql.Fixed(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM report_stamp WHERE tbl='"))
        .Value(table)
        .Fixed(QStringLiteral("' AND town='"))
        .Value(town)
        .Fixed(QStringLiteral("' AND school='"))
        .Value(school)
        .Fixed(QStringLiteral("'") + LockClause(lock));
    return ReadOne(session, sql, out);
}

bool WriteReportStamp(Session& session, const QString& table, const QString& town, const QString& school,
                      bool exists, const char* op, const QString& token, qint64 rowCount)
{
    SqlText sql(session);
    if (exists) {
        sql.Fixed(QStringLiteral("UPDATE report_stamp SET op='"))
            .Fixed(QLatin1String(op))
            .Fixed(QStringLiteral("',who=USER(),host='"))
            .Value(DeskHostName())
            .Fixed(QStringLiteral("',stamped_at=NOW(6),token='"))
            .Value(token)
            .Fixed(QStringLiteral("',row_count="))
            .Number(rowCount)
            .Fixed(QStringLiteral(" WHERE tbl='"))
            .Value(table)
            .Fixed(QStringLiteral("' AND town='"))
            .Value(town)
            .Fixed(QStringLiteral("' AND school='"))
            .Value(school)
            .Fixed(QStringLiteral("'"));
    } else {
        sql.Fixed(QStringLiteral("INSERT INTO report_stamp (tbl,town,school,op,who,host,stamped_at,token,row_count) VALUES ('"))
            .Value(table)
            .Fixed(QStringLiteral("','"))
            .Value(town)
            .Fixed(QStringLiteral("','"))
            .Value(school)
            .Fixed(QStringLiteral("','"))
            .Fixed(QLatin1String(op))
            .Fixed(QStringLiteral("',USER(),'"))
            .Value(DeskHostName())
            .Fixed(QStringLiteral("',NOW(6),'"))
            .Value(token)
            .Fixed(QStringLiteral("',"))
            .Number(rowCount)
            .Fixed(QStringLiteral(")"));
    }
    // The statement is sent only when every piece was built. Otherwise the result is false without
    // sending.
    return sql.Ok() && session.Execute(sql);
}

bool WriteTableStamp(Session& session, const QString& table, const char* op, const QString& token, qint64 rowCount)
{
    SqlText sql = InsertTableStamp(session, table, op, token, rowCount);
    // VALUES(col) is the value the INSERT would have written, so an existing stamp is overwritten
    // whole with this unit's.
    sql.Fixed(QStringLiteral(" ON DUPLICATE KEY UPDATE op=VALUES(op),who=VALUES(who),host=VALUES(host),"
                             "stamped_at=VALUES(stamped_at),token=VALUES(token),row_count=VALUES(row_count)"));
    return sql.Ok() && session.Execute(sql);
}

bool ClaimTableName(Session& session, const QString& table, const QString& token, Stamp& taken)
{
    // Cleared first, so a build failure or a non-duplicate error returns with taken.found unset.
    taken = Stamp();
    const SqlText sql = InsertTableStamp(session, table, stampop::kCreating, token, 0);
    if (!sql.Ok())
        return false;
    if (session.Execute(sql))
        return true;
    if (session.ErrorNumber() != kDuplicateEntry)
        return false;
    // The claim that stands, spelled as its creator spelled it: a locking read, which sees the
    // claim just committed that the transaction's snapshot may be too old for.
    SqlText owner(session);
    // tbl is selected as column 6 so taken.name carries the stored spelling. row_count is not read
    // here.
    owner.Fixed(QStringLiteral("SELECT ") + kColumns + QStringLiteral(",tbl FROM table_stamp WHERE tbl='"))
        .Value(table)
        .Fixed(QStringLiteral("' LOCK IN SHARE MODE"));
    Result result = session.Query(owner);
    if (result.IsValid() && result.Next()) {
        taken.found = true;
        taken.op = result.Value(0);
        taken.who = result.Value(1);
        taken.host = result.Value(2);
        taken.at = result.Value(3);
        taken.token = result.Value(4);
        taken.name = result.Value(6);
    } else {
        // When the holder cannot be read, the name still counts as taken, under the spelling asked
        // for.
        taken.found = true;
        taken.name = table;
    }
    return false;
}

bool RemoveStamps(Session& session, const QString& table)
{
    const SqlText reports = Format(session, QStringLiteral("DELETE FROM report_stamp WHERE tbl='%s'"), {SqlArg::Value(table)});
    const SqlText own = Format(session, QStringLiteral("DELETE FROM table_stamp WHERE tbl='%s'"), {SqlArg::Value(table)});
    // Both statements are built before either runs. Report stamps go first, and the table's own
    // stamp is deleted only when that succeeded.
    return reports.Ok() && own.Ok() && session.Execute(reports) && session.Execute(own);
}

QString ReportStampsFingerprint(Session& session, const QString& table)
{
    // Count, XOR of each token's CRC32, and summed row counts, joined as for example
    // "3/1234567/900". COALESCE makes a table without school stamps give "0/0/0".
    const SqlText sql = Format(session,
                               QStringLiteral("SELECT COUNT(*),COALESCE(BIT_XOR(CRC32(token)),0),COALESCE(SUM(row_count),0) "
                                              "FROM report_stamp WHERE tbl='%s'"),
                               {SqlArg::Value(table)});
    if (!sql.Ok())
        return QString();
    Result result = session.Query(sql);
    if (!result.Next())
        return QString();
    return result.Row().join(u'/');
}

bool NewestReportStamp(Session& session, const QString& table, Stamp& out)
{
    SqlText sql(session);
    // Sorting uses the stored microseconds, so stamps written within one second still order by
    // time.
    sql.Fixed(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM report_stamp WHERE tbl='"))
        .Value(table)
        .Fixed(QStringLiteral("' ORDER BY stamped_at DESC LIMIT 1"));
    return ReadOne(session, sql, out);
}

QString StandingText(const Stamp& stamp)
{
    if (!stamp.found)
        return QString();
    // A missing host shows as "?": a stamp of who "a" with no host gives "a(?)于" followed by its
    // time.
    return QStringLiteral("%1(%2)于%3").arg(stamp.who, stamp.host.isEmpty() ? QStringLiteral("?") : stamp.host, stamp.at);
}

}  // namespace db
