#pragma once

#include <QString>

#include "db/ConnectionSettings.h"

namespace testsupport {

// What running sql/accounts.sql with the server's own command-line client ended in.
struct ScriptRun {
    int status = -1;
    QString output;  // standard output and error together
};

// Runs sql/accounts.sql on the test database, as the tests' account, with account names of
// this test process (so that test programs running side by side keep to their own) and the
// passwords of DeskSettings; `moreSettings` (", @name='…'") is set after them, as an IT person
// would fill them in. The accounts are dropped when the program ends.
ScriptRun RunAccountsScript(const QString& moreSettings = QString());

enum class Desk { Reporting, Township, County };

// The test database's settings with the account of `desk` made by RunAccountsScript.
db::ConnectionSettings DeskSettings(Desk desk);

// Installs DeskSettings(desk) as the process-wide settings, so the code under test connects
// as that desk. TestDatabase (and so AdminExec and AdminScalar) installs the tests' own
// account again: call this after them.
void UseDesk(Desk desk);

}  // namespace testsupport
