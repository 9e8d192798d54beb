#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace admin {

// A source of random numbers; each call gives one, reduced modulo 100 by the caller.
using NumberSource = std::function<quint32()>;

// The system's random source (seeded by the operating system, so that passwords cannot be
// worked out from the time they were made).
NumberSource SystemNumbers();

// The township as password prefixes read it: "洣" has no initial of its own and reads as "米".
QString TownForPasswords(const QString& town);

// One password: for a township administrator (`schools` true) the lower-case initials of
// `town` and three numbers ("%s%d%d%d"), for the county administrator four numbers
// ("%d%d%d%d"); each number is a random value modulo 100 without leading zeros.
QString MakePassword(bool schools, const QString& townInitials, const NumberSource& numbers);

// Passwords for the rows that have a unit name and no password, unique within the grid.
// `names` and `passwords` are the grid's columns, row 1 first, of equal length. Returns the
// passwords column with the new ones filled in. A candidate equal to a password already in the
// column (letter case aside, as the server's key compares them) is drawn again; a row for which
// no unique one turns up after many draws keeps its empty cell.
QStringList FillMissingPasswords(bool schools, const QString& town, const QStringList& names,
                                 const QStringList& passwords, const NumberSource& numbers);

}  // namespace admin
