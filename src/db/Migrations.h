#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "db/ConnectionSettings.h"

namespace db {

// One statement of a script, as the mariadb and mysql clients would send it.
struct ScriptStatement {
    QString text;
    int line = 0;  // where it starts, counting from 1
};

// Splits a script the way the command-line clients do: statements end at the delimiter (";"
// until a line "DELIMITER //" changes it) outside quotes, `names` and comments; comments
// between statements are dropped, "/*! … */" is kept as the server reads it.
QList<ScriptStatement> SplitSqlScript(const QString& script);

// The folder the package installs the migrations into.
QString InstalledMigrationsDir();

// The migrations in `dir`: files named NNN-name.sql, in the order of their numbers.
QStringList MigrationFiles(const QString& dir);

// What the record table says was applied, by file name. `readable` tells whether the table
// could be read at all (false on a database that never took a migration, or for an account
// without the right to read it); `error` is the reason then.
struct AppliedMigrations {
    bool readable = false;
    QStringList names;
    QString error;
};
AppliedMigrations ReadAppliedMigrations(const ConnectionSettings& settings);

struct MigrationRun {
    bool ok = false;
    QStringList applied;   // the files run and recorded now, in order
    QStringList skipped;   // the files the record already named
    QString failedFile;    // the file that stopped the run
    QString error;         // why, with the statement's line
};

// Applies, in order, every migration in `dir` that the record table of the database named by
// `settings` does not name, recording each one after its last statement succeeded; stops at
// the first statement that fails, records nothing for that file and leaves later files alone.
// `progress`, when given, hears each file's name before it runs.
MigrationRun ApplyMigrations(const ConnectionSettings& settings, const QString& dir,
                             const std::function<void(const QString&)>& progress = {});

}  // namespace db
