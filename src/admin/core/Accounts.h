#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace db {
class Session;
}

namespace admin {

// Which accounts one administrator keeps: the county administrator the townships
// (tows_account), a township administrator the schools of `town` (school_account).
struct AccountScope {
    bool schools = false;
    QString town;  // read from the main window at each step; used for schools only
    // Every unit has its own server account: changes go through the server's account routines,
    // which live in `base` (the program's database).
    bool unitAccounts = false;
    QString base;

    QString Table() const;
};

// One row of the account grid.
struct AccountRow {
    QString name;      // 单位名称
    QString password;  // 密码
};

struct AccountLoad {
    bool ok = false;
    QList<AccountRow> rows;  // in the order the server returned them
    QString error;           // the server's text when the statement failed
};

// Reads the accounts in scope on `session` (open).
AccountLoad LoadAccounts(db::Session& session, const AccountScope& scope);

// The loaded names that no grid row holds any more (renamed or removed), in load order;
// compared exactly, empty grid names never match.
QStringList MissingUnits(const QStringList& loadedNames, const QStringList& gridNames);

// The question asked before a save that drops or renames units.
QString ChangedUnitsQuestion(const QStringList& missingUnits);
QString ChangedUnitsCaption();

// "m行 o行密码重复" lines (CR LF after each) for every pair of grid rows m < o with the same
// non-empty password; rows count from 1. Empty when all passwords differ.
QString RepeatedPasswordLines(const QList<AccountRow>& rows);

// "m行 o行单位名称重复" lines (CR LF after each) for every pair of grid rows m < o with the same
// non-empty unit name: one unit cannot have two accounts. Empty when all names differ.
QString RepeatedNameLines(const QList<AccountRow>& rows);

// Lines naming the rows that have a unit name but no password; such a unit would be deleted
// by the save and could no longer log in. Empty when there are none.
QString MissingPasswordLines(const QList<AccountRow>& rows);

// The save refused because the accounts never loaded: saving then would replace every
// account in scope by the rows typed since.
QString NotLoadedText();

// The server's duplicate-key text as the dialog reports it: without "Duplicate entry", the
// key named as " 与其它单位重复".
QString RewriteDuplicateEntry(const QString& serverText);

// The save's last word when its COMMIT lost the connection and no rerun settled it.
QString UnknownOutcomeText(const QString& serverText);

// One change a save makes, found by comparing the grid with the rows as loaded. A unit whose
// name changed while its password stayed is renamed; a name that went is removed, a new one
// added; a unit whose password changed gets the new one.
struct AccountChange {
    enum Kind { Add, Rename, Password, Remove };
    Kind kind = Add;
    QString name;            // the unit as loaded (for Add the new unit)
    QString newName;         // Rename
    QString loadedPassword;  // as loaded (empty for Add)
    QString password;        // the password the unit has after the change
};

// The changes from `loaded` to the grid rows that have both a name and a password (rows with
// a name and no password are refused before, see MissingPasswordLines), in the order: removals,
// renames, new passwords, additions (so that a name or password given up is free for the next).
QList<AccountChange> PlanChanges(const QList<AccountRow>& loaded, const QList<AccountRow>& grid);

// A change measured against the rows the database holds now: still to do, done already (by an
// earlier run whose answer was lost, or the same change from another desk), or in conflict
// with another desk's work since the load (the unit changed, removed, or a unit of that name
// added), which the save keeps.
enum class ChangeState { Due, Done, Conflict };
ChangeState CheckChange(const AccountChange& change, const QList<AccountRow>& current);

// The unit a change is about, as the administrator reads it ("乙镇", "乙镇->丙镇").
QString ChangeLabel(const AccountChange& change);

// What a save would do, read from the database just before it asks and runs.
struct SavePreview {
    bool ok = false;
    QString error;
    QList<AccountChange> due;      // the changes still to do
    QStringList vanishing;         // units the due changes rename or remove, as the database has them
    QStringList conflicts;         // units another desk changed or added since the load
};
SavePreview PreviewSave(db::Session& session, const AccountScope& scope, const QList<AccountChange>& changes);

// The question asked when another desk changed units since the dialog loaded.
QString ConflictQuestion(const QStringList& units);

struct AccountSave {
    bool committed = false;
    QStringList messages;  // to show in order: a failed step's text, then the outcome
};

// Applies `changes` on `session` (open), each checked again against the database at that
// moment: one that another desk made conflicting meanwhile is skipped and named in the
// outcome, never undone. On the older accounts the changes run in one transaction (the
// passwords as bound values) that a lost answer reruns from a fresh reading, so a rerun finds
// its own changes done and another desk's kept. With unit accounts each change is one call of
// the server's account routine, its passwords bound; after a lost answer the unit is read
// again before anything is called again.
// `keptBefore` names the conflicts the preview found (and left out of `changes`), so that the
// outcome names them with any found while saving.
AccountSave SaveAccounts(db::Session& session, const AccountScope& scope, const QList<AccountChange>& changes,
                         const QStringList& keptBefore = {});

}  // namespace admin
