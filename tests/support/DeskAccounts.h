#pragma once

#include <QString>
#include <QStringList>

#include "db/ConnectionSettings.h"

namespace testsupport {

// What running the server's own command-line client ended in.
struct ScriptRun {
    int status = -1;
    QString output;  // standard output and error together
};

// Runs the `mariadb` (or `mysql`) client with `settings` (user, password, database), feeding it
// `input`; `extraArguments` go before the database's name. The plain client, as a person at a
// desk with its settings file would use it.
ScriptRun RunClient(const db::ConnectionSettings& settings, const QString& input,
                    const QStringList& extraArguments = {});

// The set-up's passwords for the county and for the directory the login reads.
inline const QString kCountyPassword = QStringLiteral("county-pw");
inline const QString kDirectoryPassword = QStringLiteral("directory-pw");

// Runs sql/setup/units.sql on the test database as the tests' account (which then stands for
// the server's administrator), with the two passwords above; `moreSettings` (", @name=…")
// follows them. The unit accounts and view databases are removed when the program ends.
ScriptRun RunUnitsScript(const QString& moreSettings = QString());

// Runs sql/migrations/010-unit-accounts.sql on the test database as `settings` (the tests'
// account when empty).
ScriptRun RunUnitsMigration(const db::ConnectionSettings& settings = db::ConnectionSettings());

// A server account the set-up made, with the password its unit has in the account tables.
struct UnitAccount {
    QString user;
    QString password;
    QString kind;  // county, town, school, dir
    QString town;
    QString school;
};

UnitAccount CountyAccount();
UnitAccount DirectoryAccount();
UnitAccount TownAccount(const QString& town);
UnitAccount SchoolAccount(const QString& town, const QString& school);

// The database a unit's desk works in: the county's own, or the view database of its kind.
QString UnitDatabase(const UnitAccount& unit);

// The test database's settings with the unit's account and database.
db::ConnectionSettings UnitSettings(const UnitAccount& unit);

// Installs UnitSettings(unit) as the process-wide settings, so the code under test connects as
// that unit's desk. TestDatabase (and so AdminExec and AdminScalar) installs the tests' own
// account again: call this after them.
void UseUnit(const UnitAccount& unit);

// The first part of every account name the set-up makes for `database`.
QString AccountPrefix(const QString& database);

}  // namespace testsupport
