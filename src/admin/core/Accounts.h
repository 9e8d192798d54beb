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

struct AccountSave {
    bool committed = false;
    QStringList messages;  // to show in order: a failed deletion's text, then the outcome
};

// Replaces the accounts in scope by the grid rows that have both a name and a password, in
// one transaction on `session` (open): delete, then one insert per row, then commit. The first
// failed statement ends the run and rolls everything back. A save whose COMMIT lost its
// connection is run again (it replaces the same rows); when no run settles it the message says
// the outcome is unknown.
AccountSave SaveAccounts(db::Session& session, const AccountScope& scope, const QList<AccountRow>& rows);

}  // namespace admin
