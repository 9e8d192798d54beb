#pragma once

#include <QString>
#include <QStringList>

namespace db {
class Session;
}

namespace admin {

// Where every unit has its own server account, the county desk has the server make the views
// through which the schools and townships reach a data table it creates (and remove them when
// it drops one): the routines tarnwell_table_views and tarnwell_drop_table_views.
//
// Where sql/accounts.sql made a database account for each kind of desk, the county desk hands
// the school and township accounts their rights on every data table it creates (read, add and
// delete rows; read its type table) and takes them back when it drops the table. On a server
// with one account for every desk there is nothing to hand out, and these do nothing.
//
// GRANT and REVOKE commit by themselves: they run after the creation's or the drop's own
// transaction, on `session` (open).

// Grants the rights on `table` and its type table. When that fails, the creation cannot
// stand (the schools could not use the table): the table is dropped again and `messages` say
// so. True when the table stays.
bool GrantNewTable(db::Session& session, const QString& table, QStringList& messages);

// Takes the rights on `table` and its type table away; a right that is already gone is fine.
// A failure adds its reason to `messages`.
bool RevokeTableRights(db::Session& session, const QString& table, QStringList& messages);

}  // namespace admin
