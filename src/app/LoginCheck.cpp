#include "app/LoginCheck.h"

#include <QCryptographicHash>

#include "db/Session.h"
#include "db/SqlText.h"

namespace app {

QString HashPassword(const QString& password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

LoginOutcome CheckLogin(int role, const QString& password, const db::ConnectionSettings& settings)
{
    LoginOutcome out;
    if (role == RoleCounty) {
        const QString expected = settings.countyPasswordSha256.trimmed().toLower();
        out.kind = !expected.isEmpty() && HashPassword(password) == expected ? LoginOutcome::Accepted
                                                                             : LoginOutcome::WrongPassword;
        return out;
    }
    if (role != RoleTownship && role != RoleSchool)
        return out;

    db::Session session(settings);
    if (!session.Open()) {
        out.kind = LoginOutcome::NoConnection;
        return out;
    }
    using db::SqlArg;
    db::Result r = role == RoleTownship
        ? session.Query(db::Format(session, QStringLiteral("SELECT account FROM tows_account where BINARY password='%s'"),
                                   {SqlArg::Value(password)}))
        : session.Query(db::Format(session,
                                   QStringLiteral("SELECT townsname,account FROM school_account where BINARY password='%s'"),
                                   {SqlArg::Value(password)}));
    if (!r.IsValid()) {
        out.kind = LoginOutcome::Failed;
        out.error = session.ErrorText();
        return out;
    }
    if (!r.Next()) {
        out.kind = LoginOutcome::WrongPassword;
        return out;
    }
    out.kind = LoginOutcome::Accepted;
    if (role == RoleTownship) {
        out.unit.town = r.Value(0);
    } else {
        out.unit.town = r.Value(0);
        out.unit.school = r.Value(1);
    }
    return out;
}

}  // namespace app
