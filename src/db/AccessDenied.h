#pragma once

#include <QString>

namespace db {

// Whether the server refused a statement because the session's account lacks a right (on the
// database, a table, a column or a routine), as opposed to the statement being wrong.
bool IsAccessDenied(unsigned errorNumber);

// What the user reads instead of the server's "command denied": which right this desk's
// database account lacks and what it could therefore not do, in plain words. Empty when the
// error is not a refusal for want of a right.
QString AccessDeniedText(unsigned errorNumber, const QString& serverText);

}  // namespace db
