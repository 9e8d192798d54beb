/*
 * Decides which desk an account can serve from its privilege names. Each kind needs a fixed list
 * that grows with the kind, and the most capable kind whose list is fully held wins.
 */
#include "db/DeskAccountKind.h"

#include <QStringList>

namespace db {

namespace {

// Reporting replaces a school's rows; a township also edits its schools' accounts; the county
// creates, empties and drops data tables besides.
QStringList Needed(DeskAccountKind kind)
{
    switch (kind) {
    case DeskAccountKind::None:
        return {};
    case DeskAccountKind::Reporting:
        return {QStringLiteral("SELECT"), QStringLiteral("INSERT"), QStringLiteral("DELETE")};
    case DeskAccountKind::Township:
        // The lists are cumulative: Reporting needs three privileges, Township four and County
        // seven.
        return Needed(DeskAccountKind::Reporting) << QStringLiteral("UPDATE");
    case DeskAccountKind::County:
        return Needed(DeskAccountKind::Township) << QStringLiteral("CREATE") << QStringLiteral("DROP")
                                                 << QStringLiteral("ALTER");
    }
    return {};
}

}  // namespace

QStringList MissingPrivileges(DeskAccountKind kind, const QSet<QString>& privileges)
{
    QStringList missing;
    for (const QString& p : Needed(kind))
        if (!privileges.contains(p))
            missing << p;
    return missing;
}

DeskAccountKind ClassifyDeskAccount(const QSet<QString>& privileges)
{
    // Kinds are tried from the most rights down: {SELECT, INSERT, DELETE, UPDATE} lacks CREATE for
    // County but nothing for Township, so it is Township.
    for (DeskAccountKind kind : {DeskAccountKind::County, DeskAccountKind::Township, DeskAccountKind::Reporting})
        if (MissingPrivileges(kind, privileges).isEmpty())
            return kind;
    // None is left out of the loop because it needs nothing, so any set lacking SELECT, INSERT or
    // DELETE ends here.
    return DeskAccountKind::None;
}

QString DeskAccountKindName(DeskAccountKind kind)
{
    switch (kind) {
    case DeskAccountKind::None:
        return QString();
    case DeskAccountKind::Reporting:
        return QStringLiteral("学校上报");
    case DeskAccountKind::Township:
        return QStringLiteral("乡镇管理");
    case DeskAccountKind::County:
        return QStringLiteral("县级管理");
    }
    return QString();
}

}  // namespace db
