#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace db {
class Session;
}

namespace admin {

// Dropped tables wait in a bin: the data table and its type table renamed to bin_<n> and
// bin_<n>info, with who dropped them and when, for the county's number of days; until then they
// come back under their name (or another), with their type table, triggers and the lower
// desks' rights; then they are removed for good. Only where the database keeps history.

struct BinEntry {
    qint64 id = 0;
    QString binName;
    QString original;
    QString account;
    QString host;
    QString at;    // "yyyy-MM-dd hh:mm:ss"
    int daysLeft = 0;
};

struct BinList {
    bool ok = false;
    QString error;
    std::vector<BinEntry> entries;  // newest first
};
BinList ReadBin(db::Session& session);

// The days a dropped table is kept (30 unless the county set another number).
int BinDays(db::Session& session);
bool SetBinDays(db::Session& session, int days, QString* error);

// Moves `table` and its type table into the bin (one RENAME, both or neither) and takes its
// history along. False with the reason in `messages` when nothing moved.
bool MoveToBin(db::Session& session, const QString& table, QStringList& messages);

// Brings a table back from the bin as `name` (its old name when empty): listed again, with its
// triggers, history and rights. `nameTaken` is set when the name is in use (nothing changed).
struct BinRestore {
    bool ok = false;
    bool nameTaken = false;
    QString table;
    QStringList messages;
};
BinRestore RestoreFromBin(db::Session& session, qint64 binId, const QString& name);

// Removes for good the tables kept longer than the bin's days, with their history. The number
// removed, or -1 (the reason in `error`).
int PurgeBin(db::Session& session, QString* error);

}  // namespace admin
