#pragma once

#include <QList>
#include <QString>

#include "db/ConnectionSettings.h"
#include "db/Migrations.h"

namespace db {

// A server's kind and version as VERSION() gives them ("10.11.6-MariaDB-0+deb12u1", "8.0.36").
struct ServerVersion {
    bool mariadb = false;
    int major = 0, minor = 0, patch = 0;
    bool valid = false;

    int Number() const { return major * 10000 + minor * 100 + patch; }
    // "MariaDB 10.11.6", "MySQL 8.0.36".
    QString Text() const;
    // MariaDB 10.3 and MySQL 5.7 on: what the schema and the program's statements are written for.
    bool Supported() const;
    // Invisible columns: MariaDB 10.3.3, MySQL 8.0.23 on. migrations/002-keys.sql tells the same.
    bool HasInvisibleColumns() const;
};
ServerVersion ParseServerVersion(const QString& text);

// One finding of the server check.
struct CheckLine {
    bool ok = true;
    QString text;
    // "[正常] …" or "[问题] …", on one line.
    QString Printed() const;
};

struct ServerCheckReport {
    QList<CheckLine> lines;
    bool AllWell() const;
};

// The fixed tables every database needs, and those migrations/002-keys.sql gives a hidden key.
const QStringList& FixedTables();
const QStringList& KeyedTables();

// Connects with `settings` (no retry question) and checks, in order: the client can speak
// MySQL 8's default authentication, the server answers, its kind and version, the charset,
// the database and its charset, the fixed tables, their keys, the migrations the database
// took (against those in `migrationsDir`), and which desk the account's rights can serve.
// Stops after a failure that leaves nothing more to look at.
ServerCheckReport CheckServer(const ConnectionSettings& settings,
                              const QString& migrationsDir = InstalledMigrationsDir());

}  // namespace db
