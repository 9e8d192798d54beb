#pragma once

#include <QString>

namespace db {

class Session;

// What the last unit that replaced a school's rows (report_stamp) or acted on a whole table
// (table_stamp) left behind: who (the session's server account as the server saw it), from
// which desk, when, and the token that unit drew. A unit that lost the answer to its COMMIT
// finds its own token here if it committed; a rerun compares the stamps it finds with those
// its first run found, and runs only when nobody else has acted in between.
struct Stamp {
    bool found = false;
    QString op;
    QString who;
    QString host;
    QString at;  // "yyyy-MM-dd hh:mm:ss", the server's clock
    QString token;
    qint64 rowCount = 0;
    QString name;  // the table's name as its stamp spells it (ClaimTableName)

    // Another unit's stamp than the one expected (absent counts as a stamp of its own).
    bool SameAs(const Stamp& other) const { return found == other.found && token == other.token; }
};

// The operations a stamp records.
namespace stampop {
inline constexpr const char* kReport = "report";
inline constexpr const char* kDelete = "delete";
inline constexpr const char* kCreating = "creating";  // the name is claimed, the tables are being made
inline constexpr const char* kCreate = "create";
inline constexpr const char* kEmpty = "empty";
inline constexpr const char* kHide = "hide";
inline constexpr const char* kRestore = "restore";
inline constexpr const char* kDropping = "dropping";  // the tables are being dropped
}  // namespace stampop

// 32 hex digits, new for every unit.
QString NewStampToken();
// The desk's own name, as the stamps record it.
QString DeskHostName();

enum class StampLock { None, Share, Update };

// Read the stamp; false when the server does not answer (the session's text says why).
bool ReadTableStamp(Session& session, const QString& table, StampLock lock, Stamp& out);
bool ReadReportStamp(Session& session, const QString& table, const QString& town, const QString& school,
                     StampLock lock, Stamp& out);
// Writes the school's stamp: an UPDATE of the row `exists` says is there, else an INSERT (which
// a second desk of the same school making its first report at once meets as a duplicate key).
bool WriteReportStamp(Session& session, const QString& table, const QString& town, const QString& school,
                      bool exists, const char* op, const QString& token, qint64 rowCount);
// Writes the table's stamp, making it when the name has none yet (a name from before stamps).
bool WriteTableStamp(Session& session, const QString& table, const char* op, const QString& token,
                     qint64 rowCount = 0);
// Claims the name for a creation: true when the claim is this unit's, false with `taken`
// filled when another unit holds the name (the comparison ignores letter case), false with
// `taken.found` unset when the server does not answer.
bool ClaimTableName(Session& session, const QString& table, const QString& token, Stamp& taken);
// Removes every stamp of the table (the table's own included): the name is free again.
bool RemoveStamps(Session& session, const QString& table);
// One text that changes whenever any school's stamp of the table changes; empty on failure.
QString ReportStampsFingerprint(Session& session, const QString& table);
// The newest school stamp of the table (found unset when there is none); false on failure.
bool NewestReportStamp(Session& session, const QString& table, Stamp& out);

// "<who>(<host>)于<when>": whose work stands, for the messages.
QString StandingText(const Stamp& stamp);

}  // namespace db
