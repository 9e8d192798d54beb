#pragma once

#include <QString>

#include "db/Stamps.h"
#include "db/Transaction.h"

namespace db {
class Session;
}

namespace admin {

// The table's stamp for an administrative unit on a whole table (empty, drop, hide, restore):
// each run locks the table's stamp first; a rerun runs only when that stamp (and, with
// `withReports`, every school's report stamp of the table) is what the first run found, so that
// a rerun never undoes what another desk did in between; after a lost COMMIT the unit's own
// token in the stamp says it committed.
class StampedUnit {
public:
    explicit StampedUnit(QString table);

    // The run's first statements: false ends the run (the server failed, or `superseded`).
    bool Take(db::Session& session, bool withReports);
    // For RetryPolicy::checkLostCommit.
    db::CommitCheck Check(db::Session& session, bool withReports);
    // The unit's stamp, written last in the run.
    bool Write(db::Session& session, const char* op, qint64 rowCount = 0);
    // The stamp the first run found (found unset when the name had none).
    const db::Stamp& Found() const { return m_expect; }
    const QString& Token() const { return m_token; }
    // The database has no stamps yet (not brought up to date): nothing was locked or written.
    bool Legacy() const { return m_legacy; }

    bool superseded = false;
    db::Stamp standing;  // whose work stands, when superseded

private:
    bool Changed(db::Session& session, const db::Stamp& now, const QString& fingerprint);

    QString m_table;
    QString m_token;
    bool m_first = true;
    bool m_legacy = false;  // a database without stamps: nothing to lock, compare or write
    db::Stamp m_expect;
    QString m_fingerprint;
};

// Said when a unit was not run again because another desk acted on the table after its first
// run; `done` is what the unit was to do ("清空", "删除", "隐藏" …). The units run at READ
// COMMITTED (RetryPolicy::readCommitted), so that a name without a stamp yet locks no gap that
// another administrator's unit on the same name would deadlock on.
QString SupersededText(const QString& table, const db::Stamp& standing, const QString& done);

}  // namespace admin
