#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace admin {

// A source of random 32-bit numbers; each call gives one, reduced by the caller.
using NumberSource = std::function<quint32()>;

// The system's random source (seeded by the operating system, so that passwords cannot be
// worked out from the time they were made).
NumberSource SystemNumbers();

// The township as password prefixes read it: "洣" has no initial of its own and reads as "米".
QString TownForPasswords(const QString& town);

// The characters of a generated password: lower-case letters and digits, without those
// that read alike (0 o, 1 l i), so that a password can be read out over the telephone.
QString PasswordAlphabet();

// One password: for a township administrator (`schools` true) the lower-case initials of
// `town`, then two groups of five characters of PasswordAlphabet() ("cg-k7m3p-x9ra4"), for
// the county administrator the two groups alone. The ten random characters carry 49 bits:
// guessing one through the server's login takes years. A number at or above the largest
// multiple of the alphabet's size is drawn again, so that no character comes up more often.
QString MakePassword(bool schools, const QString& townInitials, const NumberSource& numbers);

// Passwords for the rows that have a unit name and no password, unique within the grid.
// `names` and `passwords` are the grid's columns, row 1 first, of equal length. Returns the
// passwords column with the new ones filled in. A candidate equal to a password already in the
// column (letter case aside, as the server's key compares them) is drawn again; a row for which
// no unique one turns up after many draws keeps its empty cell.
QStringList FillMissingPasswords(bool schools, const QString& town, const QStringList& names,
                                 const QStringList& passwords, const NumberSource& numbers);

}  // namespace admin
