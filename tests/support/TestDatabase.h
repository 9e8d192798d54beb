#pragma once

#include <QString>
#include <cstdint>

#include "db/ConnectionSettings.h"

namespace testsupport {

// The server that scripts/test started, with the tests' own account and no database.
// A missing server fails the test run; it never skips.
db::ConnectionSettings ServerSettings();

// A database of its own for this test program, made from sql/schema.sql and every file of
// sql/migrations/ in order on first use, and dropped when the program ends. Also installs its
// settings as the process-wide ones, so the code under test connects to it.
const db::ConnectionSettings& TestDatabase();

// From now on (until called with port 0), the process-wide settings that TestDatabase()
// installs connect to `host`:`port` instead of the server: a proxy in between. What
// TestDatabase() returns, and the admin helpers below, still go straight to the server.
void RouteSessionsThrough(const QString& host, quint16 port);

// Drops and re-creates the test program's database the same way.
void ResetTestDatabase();

// Runs statements (several, separated by ";") as the tests' account on the test database;
// fails the current test on error. Texts are sent as UTF-8.
void AdminExec(const QString& sql);
// The first column of the first row of `sql`, or an empty text.
QString AdminScalar(const QString& sql);

// A loopback port nothing listens on (one the system just handed out and took back).
uint32_t ClosedLoopbackPort();

}  // namespace testsupport
