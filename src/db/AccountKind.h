#pragma once

#include <QString>

#include "db/DeskAccountKind.h"

namespace db {

class Session;

// Which of the program's database accounts a session's account is, told by what it may do.
enum class AccountKind {
    Reporting,  // a school desk's: cannot read any password
    Township,   // a township desk's: reads and edits the school accounts, not the townships'
    County,     // the county desk's, as sql/accounts.sql made it
    AllRights,  // an account with the county's rights that the setup did not name: the one
                // account every desk uses where the three accounts were not made
};

struct AccountKindResult {
    bool ok = false;
    AccountKind kind = AccountKind::AllRights;
    QString account;  // the account as the server knows it (CURRENT_USER(): user@host)
    QString error;    // why it could not be told, as ErrorText() said
};

// Asks the server about the account of `session` (open). Reads only. A unit's own account is
// of its unit's kind (the view my_unit, or the county's row of unit_account); an older
// account is told by whether it may read the townships' and the schools' passwords, and
// whether sql/accounts.sql named it as the county's account.
AccountKindResult DetectAccountKind(Session& session);

// The desk a kind serves (AllRights serves every desk, as the county's does).
DeskAccountKind DeskKindOf(AccountKind kind);

// The kind as a desk's user reads it ("学校上报账号", …).
QString AccountKindText(AccountKind kind);

}  // namespace db
