/*
 * Reads the list of per-unit server accounts, finds a unit in it, names the database each kind of
 * unit uses, and holds how this run logged in. ReadUnitList fills a UnitList that FindUnit then
 * searches; FindUnit returns a pointer into that list, so the list must outlive the pointer and
 * stay unchanged. SetUnitLogin and CurrentUnitLogin share one UnitLogin behind a mutex and copy it
 * in and out.
 */
#include "db/UnitAccounts.h"

#include <mysqld_error.h>

#include <QMutex>

#include "db/AccessDenied.h"
#include "db/Session.h"

namespace db {

namespace {

// Matches the list's kind text exactly and case-sensitively; any other text returns false and
// leaves *kind untouched.
bool KindOf(const QString& text, UnitKind* kind)
{
    if (text == QLatin1String("county"))
        *kind = UnitKind::County;
    else if (text == QLatin1String("town"))
        *kind = UnitKind::Township;
    else if (text == QLatin1String("school"))
        *kind = UnitKind::School;
    else
        return false;
    return true;
}

}  // namespace

UnitList ReadUnitList(Session& session)
{
    UnitList out;
    Result r = session.Query(QStringLiteral("SELECT kind,town,school,account FROM unit_names ORDER BY town,school"));
    // A missing table or a denied read still counts as success, with unitAccounts false and no
    // units.
    if (!r.IsValid()) {
        // No list, or not this desk's to read: the older accounts.
        if (session.ErrorNumber() == ER_NO_SUCH_TABLE || IsAccessDenied(session.ErrorNumber())) {
            out.ok = true;
            return out;
        }
        out.error = session.ErrorText();
        return out;
    }
    // Set before any row is read, so an empty table, or one whose rows are all skipped, still
    // means unit accounts with an empty list.
    out.unitAccounts = true;
    while (r.Next()) {
        UnitEntry entry;
        // A row with an unknown kind is dropped, not reported.
        if (!KindOf(r.Value(0), &entry.kind))
            continue;
        entry.town = r.Value(1);
        entry.school = r.Value(2);
        entry.account = r.Value(3);
        out.units.append(entry);
    }
    out.ok = true;
    return out;
}

const UnitEntry* FindUnit(const UnitList& list, UnitKind kind, const QString& town, const QString& school)
{
    for (const UnitEntry& entry : list.units) {
        if (entry.kind != kind)
            continue;
        // The county matches its first entry whatever town and school say; a township compares the
        // town only; a school compares town and school.
        if (kind == UnitKind::County || (entry.town == town && (kind == UnitKind::Township || entry.school == school)))
            return &entry;
    }
    return nullptr;
}

QString UnitDatabase(UnitKind kind, const QString& base)
{
    switch (kind) {
    case UnitKind::County:
        return base;
    case UnitKind::Township:
        return base + QStringLiteral("_town");
    case UnitKind::School:
        return base + QStringLiteral("_school");
    }
    // Reached only for a value outside the enum.
    return base;
}

namespace {

QMutex g_loginMutex;
UnitLogin g_login;

}  // namespace

void SetUnitLogin(const UnitLogin& login)
{
    QMutexLocker lock(&g_loginMutex);
    g_login = login;
}

// Returns a copy, so both fields come from the same SetUnitLogin.
UnitLogin CurrentUnitLogin()
{
    QMutexLocker lock(&g_loginMutex);
    return g_login;
}

}  // namespace db
