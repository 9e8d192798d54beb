#pragma once

#include <QString>

#include "app/UserRole.h"
#include "db/ConnectionSettings.h"

namespace app {

// What the password look-up found.
struct LoginOutcome {
    enum Kind { Accepted, WrongPassword, NoConnection, Failed };
    Kind kind = Failed;
    LoginUnit unit;
    QString error;  // the server's text when a statement failed
};

// Checks `password` for `role`: a township's or a school's password in the account tables,
// the county administrator's against the SHA-256 in the configuration. Opens its own session
// (townships and schools only); may ask whether to retry the connection.
LoginOutcome CheckLogin(int role, const QString& password, const db::ConnectionSettings& settings);

// Lower-case hex SHA-256 of the password's UTF-8 bytes, as the configuration holds it.
QString HashPassword(const QString& password);

}  // namespace app
