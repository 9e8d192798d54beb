#pragma once

#include <QString>

#include "app/UserRole.h"
#include "db/ConnectionSettings.h"
#include "db/UnitAccounts.h"

namespace app {

// What the password look-up found.
struct LoginOutcome {
    enum Kind { Accepted, WrongPassword, NotConfigured, NoConnection, NoRights, Failed };
    Kind kind = Failed;
    LoginUnit unit;
    // Where every unit has its own server account: the settings every later session of the run
    // uses (the unit's account and password, its database). Held in memory only.
    bool unitAccount = false;
    db::ConnectionSettings sessionSettings;
    // The server's text when a statement failed; what is missing (NotConfigured), which
    // server could not be reached (NoConnection) or which right this desk's database account
    // lacks for the role (NoRights), to be shown as it is.
    QString error;
};

// Where the connection settings were read from; set once at start-up, named in the login's
// messages about missing settings.
void SetConfigSource(const db::ConfigSource& source);
db::ConfigSource ConfigSourceInUse();

// The setting a login needs and does not have (the database's password or name, the county
// administrator's password hash for `role` 0), named with the file and the environment
// variable that set it; empty when nothing is missing.
QString MissingSettingText(int role, const db::ConnectionSettings& settings, const db::ConfigSource& source);

// Names the server that could not be reached, the client library's reason and where the
// address is set.
QString UnreachableText(const db::ConnectionSettings& settings, const db::ConfigSource& source,
                        const QString& error);

// Checks `password` for `role`. Where every unit has its own server account (db::UnitList):
// connects as the account of `unit` (the township, and the school for a school) with the
// password, so that a wrong one is the server's refusal. Elsewhere as the older accounts did:
// a township's or a school's password in the account tables, the county administrator's
// against the SHA-256 in the configuration, refusing the county's and a township's login where
// this desk's database account lacks the rights of that role. Refuses at once when a setting
// is missing. The password only ever travels as a bound value or in the server's login. Opens
// its own sessions; may ask whether to retry the connection.
LoginOutcome CheckLogin(int role, const LoginUnit& unit, const QString& password,
                        const db::ConnectionSettings& settings);
// The same without a unit, for a desk on the older accounts.
LoginOutcome CheckLogin(int role, const QString& password, const db::ConnectionSettings& settings);

// The units the login lists offer, read through this desk's account; `unitAccounts` false
// on a server with the older accounts.
db::UnitList LoadLoginUnits(const db::ConnectionSettings& settings);

// The unit kind a role logs in as.
db::UnitKind UnitKindOf(int role);

// Lower-case hex SHA-256 of the password's UTF-8 bytes, as the configuration holds it.
QString HashPassword(const QString& password);

}  // namespace app
