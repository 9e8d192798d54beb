/*
 * Guards a whole-table administrative transaction with the table's stamp row. Take runs first in
 * each attempt: the first run locks and records the stamp (and, if asked, the report-stamp
 * fingerprint), and a rerun stops when either has changed, setting superseded and standing. After
 * a lost COMMIT, Check reads the stamp unlocked to tell applied from not applied. Write stores the
 * unit's token last; a legacy database skips all three.
 */
#include "admin/core/StampedUnit.h"

#include <utility>

#include "db/Session.h"

namespace admin {

namespace {
constexpr unsigned kNoSuchTable = 1146;
}

StampedUnit::StampedUnit(QString table) : m_table(std::move(table)), m_token(db::NewStampToken()) {}

bool StampedUnit::Take(db::Session& session, bool withReports)
{
    if (m_legacy)
        return true;
    db::Stamp now;
    if (!db::ReadTableStamp(session, m_table, db::StampLock::Update, now)) {
        // Only a missing stamp table on the first run means legacy; the same error on a rerun, or
        // any other error, ends the run.
        m_legacy = m_first && session.ErrorNumber() == kNoSuchTable;
        return m_legacy;
    }
    QString fingerprint;
    if (withReports) {
        fingerprint = db::ReportStampsFingerprint(session, m_table);
        // An empty fingerprint means the report stamps could not be read, so the run stops instead
        // of comparing nothing.
        if (fingerprint.isEmpty())
            return false;
    }
    if (m_first) {
        m_first = false;
        m_expect = now;
        m_fingerprint = fingerprint;
        return true;
    }
    return !Changed(session, now, fingerprint);
}

bool StampedUnit::Changed(db::Session& session, const db::Stamp& now, const QString& fingerprint)
{
    if (now.SameAs(m_expect) && fingerprint == m_fingerprint)
        return false;
    superseded = true;
    standing = now;
    // An unchanged table stamp means a school's report changed the fingerprint, so its newest
    // report stamp, when one is found, is named as the work that stands.
    if (now.SameAs(m_expect)) {
        db::Stamp newest;
        if (db::NewestReportStamp(session, m_table, newest) && newest.found)
            standing = newest;
    }
    return true;
}

db::CommitCheck StampedUnit::Check(db::Session& session, bool withReports)
{
    if (m_legacy)
        return db::CommitCheck::Unknown;
    db::Stamp now;
    if (!db::ReadTableStamp(session, m_table, db::StampLock::None, now))
        return db::CommitCheck::Unknown;
    // The unit's own token in the stamp shows that the lost COMMIT went through.
    if (now.found && now.token == m_token)
        return db::CommitCheck::Applied;
    QString fingerprint;
    if (withReports) {
        fingerprint = db::ReportStampsFingerprint(session, m_table);
        if (fingerprint.isEmpty())
            return db::CommitCheck::Unknown;
    }
    return Changed(session, now, fingerprint) ? db::CommitCheck::Unknown : db::CommitCheck::NotApplied;
}

bool StampedUnit::Write(db::Session& session, const char* op, qint64 rowCount)
{
    return m_legacy || db::WriteTableStamp(session, m_table, op, m_token, rowCount);
}

QString SupersededText(const QString& table, const db::Stamp& standing, const QString& done)
{
    // Delete stamps are worded as a school's report, like report stamps.
    const bool report = standing.op == QLatin1String(db::stampop::kReport) ||
                        standing.op == QLatin1String(db::stampop::kDelete);
    const QString what = !standing.found ? QStringLiteral("表\"%1\"已被其他用户删除").arg(table)
                         : report        ? QStringLiteral("已有学校向表\"%1\"上报数据(%2)").arg(table, db::StandingText(standing))
                                         : QStringLiteral("表\"%1\"已被其他用户改动(%2)").arg(table, db::StandingText(standing));
    return QStringLiteral("此次操作完成前,%1,为免撤销其操作,程序未重新%2,请重新打开列表核对.").arg(what, done);
}

}  // namespace admin
