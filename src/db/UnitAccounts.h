#pragma once

#include <QList>
#include <QString>

namespace db {

class Session;

// Where every unit (the county, each township, each school) has a server account of its own,
// a desk's settings name an account that may only read the list of units, and the user logs
// in as the unit's account with the unit's password. A county that has not moved to it keeps
// the older accounts: one account per kind of desk, the unit found by its password.

// The kind of unit an account belongs to, as the unit list names it.
enum class UnitKind { County, Township, School };

// One unit a desk may log in as.
struct UnitEntry {
    UnitKind kind = UnitKind::School;
    QString town;     // empty for the county
    QString school;   // empty but for schools
    QString account;  // the server account's user name
};

struct UnitList {
    bool ok = false;
    // The server keeps one account per unit; false: the older accounts (then `units` is empty).
    bool unitAccounts = false;
    QList<UnitEntry> units;  // in the server's order: townships by name, their schools by name
    QString error;           // the server's text when the list could not be read
};

// Reads the unit list on `session` (open, on the program's database). A server without the
// list, or a desk account that may not read it, is on the older accounts.
UnitList ReadUnitList(Session& session);

// The unit's entry in `list`: the county's, a township's by name, a school's by township and
// name. Null when it is not there.
const UnitEntry* FindUnit(const UnitList& list, UnitKind kind, const QString& town, const QString& school);

// The database a unit's sessions use: the program's database (`base`) for the county, the
// views of a township's or a school's rows for the others.
QString UnitDatabase(UnitKind kind, const QString& base);

// How this run logged in: set by an accepted login, read by the steps that call the account
// routines (which live in the program's database, not in a unit's).
struct UnitLogin {
    bool unitAccounts = false;  // the unit's own account; false: the older accounts
    QString baseDatabase;       // the program's database (the settings' name before the login)
};
void SetUnitLogin(const UnitLogin& login);
UnitLogin CurrentUnitLogin();

}  // namespace db
