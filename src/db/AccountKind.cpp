/*
 * Tells which database account a session holds by asking the server. It first reads the unit's own
 * view my_unit, then tests whether the account may read the password column of tows_account and
 * then of school_account. An account that reads tows_account is further checked against the setup
 * lists. A refusal for want of a right counts as an answer here, while any other server error ends
 * the search with `error` set and `ok` false. DeskKindOf and AccountKindText turn the kind found
 * into the desk it serves and the name a user reads.
 */
#include "db/AccountKind.h"

#include <mysqld_error.h>

#include "db/AccessDenied.h"
#include "db/Session.h"

namespace db {

namespace {

// Denied is an answer about the account; Failed means the server could not be asked, and the
// caller then stops.
enum class Probe { Allowed, Denied, Failed };

// Whether `sql` (which returns no rows) may run: the server checks the rights before it looks
// at a single row.
Probe Try(Session& session, const QString& sql)
{
    Result result = session.Query(sql);
    if (result.IsValid())
        return Probe::Allowed;
    return IsAccessDenied(session.ErrorNumber()) ? Probe::Denied : Probe::Failed;
}

}  // namespace

AccountKindResult DetectAccountKind(Session& session)
{
    AccountKindResult out;
    Result me = session.Query(QStringLiteral("SELECT CURRENT_USER()"));
    // Without a row the account cannot be named, so the search ends here.
    if (!me.Next()) {
        out.error = session.ErrorText();
        return out;
    }
    out.account = me.Value(0);
    me = Result();

    // A unit's own account is of its unit's kind: the server's list says which.
    Result unit = session.Query(QStringLiteral("SELECT kind FROM my_unit"));
    if (unit.IsValid()) {
        if (unit.Next()) {
            const QString kind = unit.Value(0);
            // Any kind other than school or town, an empty one included, counts as the county.
            out.kind = kind == QLatin1String("school") ? AccountKind::Reporting
                       : kind == QLatin1String("town") ? AccountKind::Township
                                                       : AccountKind::County;
            out.ok = true;
            return out;
        }
    } else if (session.ErrorNumber() != ER_NO_SUCH_TABLE && !IsAccessDenied(session.ErrorNumber())) {
        out.error = session.ErrorText();
        return out;
    }
    unit = Result();

    const Probe towns = Try(session, QStringLiteral("SELECT password FROM tows_account LIMIT 0"));
    if (towns == Probe::Failed) {
        out.error = session.ErrorText();
        return out;
    }
    if (towns == Probe::Allowed) {
        // Where the setup was run, its list tells the county's account from others.
        Result county = session.Query(QStringLiteral(
            "SELECT kind FROM unit_account WHERE kind='county' AND user_name=SUBSTRING_INDEX(CURRENT_USER(),'@',1)"));
        if (county.Next()) {
            out.kind = AccountKind::County;
            out.ok = true;
            return out;
        }
        county = Result();
        Result named = session.Query(QStringLiteral(
            "SELECT kind FROM tarnwell_accounts WHERE CONCAT(user_name,'@',host_name)=CURRENT_USER()"));
        if (!named.IsValid() && session.ErrorNumber() != ER_NO_SUCH_TABLE &&
            !IsAccessDenied(session.ErrorNumber())) {
            out.error = session.ErrorText();
            return out;
        }
        // A refused read or a missing table leaves `named` without rows, so the account counts as
        // AllRights.
        out.kind = named.Next() && named.Value(0) == QLatin1String("county") ? AccountKind::County
                                                                             : AccountKind::AllRights;
        out.ok = true;
        return out;
    }
    const Probe schools = Try(session, QStringLiteral("SELECT password FROM school_account LIMIT 0"));
    if (schools == Probe::Failed) {
        out.error = session.ErrorText();
        return out;
    }
    // Denied on both probes means an account that reads no password at all, which is a school's.
    out.kind = schools == Probe::Allowed ? AccountKind::Township : AccountKind::Reporting;
    out.ok = true;
    return out;
}

DeskAccountKind DeskKindOf(AccountKind kind)
{
    switch (kind) {
    case AccountKind::Reporting:
        return DeskAccountKind::Reporting;
    case AccountKind::Township:
        return DeskAccountKind::Township;
    case AccountKind::County:
    case AccountKind::AllRights:
        return DeskAccountKind::County;
    }
    return DeskAccountKind::County;
}

QString AccountKindText(AccountKind kind)
{
    if (kind == AccountKind::AllRights)
        return QStringLiteral("全权限账号");
    return DeskAccountKindName(DeskKindOf(kind)) + QStringLiteral("账号");
}

}  // namespace db
