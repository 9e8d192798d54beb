/*
 * Decides whether a password logs in for a role and composes the messages shown for failures.
 * CheckLogin first checks that the database password and name are configured, opens a session with
 * the desk's settings and reads the unit list. With per-unit accounts it closes that session and
 * connects as the chosen unit's account. Otherwise the county's password is compared against the
 * configured SHA-256, the desk account's kind is checked, and a township or school is found
 * through the server's login routine or, failing that, the account tables. The configuration
 * source is a function-local static that SetConfigSource fills and the message builders read.
 */
#include "app/LoginCheck.h"

#include <QCryptographicHash>

#include <mysqld_error.h>

#include "db/AccessDenied.h"
#include "db/AccountKind.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "db/UnitAccounts.h"

namespace app {

namespace {

db::ConfigSource& StoredSource()
{
    // Default-constructed until SetConfigSource runs; ConfigSourceInUse returns a copy of it.
    static db::ConfigSource source;
    return source;
}

QString FileText(const db::ConfigSource& source)
{
    // An empty path names the default file, and a file that was not found is marked as missing in
    // the text.
    const QString path = source.iniPath.isEmpty() ? db::DefaultConfigPath() : source.iniPath;
    return source.iniFound ? QStringLiteral("配置文件 %1").arg(path)
                           : QStringLiteral("配置文件 %1 (此文件不存在)").arg(path);
}

}  // namespace

void SetConfigSource(const db::ConfigSource& source)
{
    StoredSource() = source;
}

db::ConfigSource ConfigSourceInUse()
{
    return StoredSource();
}

QString MissingSettingText(int role, const db::ConnectionSettings& settings, const db::ConfigSource& source)
{
    struct Need {
        bool missing;
        QString what, section, key, variable;
    } const needs[] = {
        {settings.password.isEmpty(), QStringLiteral("数据库密码"), QStringLiteral("database"),
         QStringLiteral("password"), QStringLiteral("TARNWELL_DB_PASSWORD")},
        {settings.database.isEmpty(), QStringLiteral("数据库名"), QStringLiteral("database"),
         QStringLiteral("name"), QStringLiteral("TARNWELL_DB_NAME")},
        {role == RoleCounty && settings.countyPasswordSha256.trimmed().isEmpty(),
         QStringLiteral("县级管理用户的密码"), QStringLiteral("login"),
         QStringLiteral("county_password_sha256"), QString()},
    };
    // The needs are checked in order and only the first missing one is reported; a desk lacking
    // both password and name is first told about the password.
    for (const Need& need : needs) {
        if (!need.missing)
            continue;
        QString text = QStringLiteral("没有配置%1: 请在%2 的 [%3] 段填写 %4")
                           .arg(need.what, FileText(source), need.section, need.key);
        if (!need.variable.isEmpty())
            text += QStringLiteral(", 或设置环境变量 %1").arg(need.variable);
        else
            text += QStringLiteral(" (用 tarnwell --hash-password 生成)");
        return text + QStringLiteral(".");
    }
    return QString();
}

QString UnreachableText(const db::ConnectionSettings& settings, const db::ConfigSource& source,
                        const QString& error)
{
    // Port 0 is shown as 3306, the MySQL default, so the message names the port actually tried.
    const QString port = settings.port == 0 ? QStringLiteral("3306") : QString::number(settings.port);
    return QStringLiteral("无法连接数据库服务器 %1:%2 (%3).\n请检查%4 的 [database] 段的 host 和 port "
                          "(或环境变量 TARNWELL_DB_HOST, TARNWELL_DB_PORT), 并确认数据库服务器已启动.")
        .arg(settings.host, port, error, FileText(source));
}

QString HashPassword(const QString& password)
{
    // toHex gives lower-case hex, which is why CheckLogin lower-cases the configured hash before
    // comparing.
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace {

// Whether this desk's database account may do the work of `role`; refuses the county's and
// a township's login on a desk whose account cannot, before a single step fails halfway.
bool DeskAllows(db::Session& session, int role, LoginOutcome& out)
{
    // School logins skip the account-kind check.
    if (role == RoleSchool)
        return true;
    const db::AccountKindResult desk = db::DetectAccountKind(session);
    if (!desk.ok) {
        out.kind = LoginOutcome::Failed;
        out.error = desk.error;
        return false;
    }
    // The county needs a County or AllRights account; a township accepts any kind except
    // Reporting.
    const bool enough = role == RoleCounty
                            ? desk.kind == db::AccountKind::County || desk.kind == db::AccountKind::AllRights
                            : desk.kind != db::AccountKind::Reporting;
    if (enough)
        return true;
    out.kind = LoginOutcome::NoRights;
    out.error =
        QStringLiteral(
            "此电脑的数据库账号没有管理权限, 不能以%1登录.\n此电脑的数据库账号 %2 是%3; 请在%4的电脑上登录, "
            "或请管理员检查此电脑的数据库账号(配置文件 [database] 段的 user).")
            .arg(RoleNames().value(role), desk.account, db::AccountKindText(desk.kind),
                 role == RoleCounty ? QStringLiteral("县教育局") : QStringLiteral("乡镇或县教育局"));
    return false;
}

// A school's answer of the login routine: the township's length, ':', the township and the
// school.
bool SplitSchoolUnit(const QString& answer, LoginUnit& unit)
{
    const qsizetype colon = answer.indexOf(u':');
    bool ok = false;
    const int townLength = answer.left(colon).toInt(&ok);
    const QString rest = answer.mid(colon + 1);
    // The answer is rejected when the colon is missing or first, the prefix is not a number, or
    // the length runs past the text. For example, "4:EastHill" gives town "East" and school
    // "Hill".
    if (colon <= 0 || !ok || townLength < 0 || townLength > rest.size())
        return false;
    unit.town = rest.left(townLength);
    unit.school = rest.mid(townLength);
    return true;
}

// The unit whose password this is. Through the server's login routine (sql/accounts.sql) where
// it has one: it answers a desk whose account may not read the passwords. Elsewhere the
// account table is read as it always was.
void LookUpUnit(db::Session& session, int role, const QString& password, LoginOutcome& out)
{
    // Only township or school roles reach here, because CheckLogin accepts the county earlier.
    const QString routine = role == RoleTownship ? QStringLiteral("tarnwell_town_login")
                                                 : QStringLiteral("tarnwell_school_login");
    // The password goes as a bound value: never in the statement's text, where another desk
    // could read it in the server's process list.
    db::SqlText call(session);
    call.Fixed(QStringLiteral("SELECT ")).Ident(routine).Fixed(QStringLiteral("(?)"));
    db::BoundRows found = session.QueryBound(call, {password});
    if (found.ok) {
        // An empty result, or an empty first value, means no unit has this password.
        if (found.rows.isEmpty() || found.rows.at(0).value(0).isEmpty()) {
            out.kind = LoginOutcome::WrongPassword;
            return;
        }
        const QString answer = found.rows.at(0).value(0);
        if (role == RoleTownship) {
            out.unit.town = answer;
        } else if (!SplitSchoolUnit(answer, out.unit)) {
            out.kind = LoginOutcome::Failed;
            out.error = QStringLiteral("登录检查的结果无法识别: %1").arg(answer);
            return;
        }
        out.kind = LoginOutcome::Accepted;
        return;
    }
    // Only a missing routine or an access refusal falls back to the tables; any other error ends
    // the check as Failed.
    if (session.ErrorNumber() != ER_SP_DOES_NOT_EXIST && !db::IsAccessDenied(session.ErrorNumber())) {
        out.kind = LoginOutcome::Failed;
        out.error = session.ErrorText();
        return;
    }
    db::SqlText lookUp(session);
    // BINARY makes the comparison byte-exact, so passwords differing only in case do not match.
    lookUp.Fixed(role == RoleTownship
                     ? QStringLiteral("SELECT account FROM tows_account where BINARY password=?")
                     : QStringLiteral("SELECT townsname,account FROM school_account where BINARY password=?"));
    found = session.QueryBound(lookUp, {password});
    if (!found.ok) {
        out.kind = LoginOutcome::Failed;
        out.error = session.ErrorText();
        return;
    }
    if (found.rows.isEmpty()) {
        out.kind = LoginOutcome::WrongPassword;
        return;
    }
    // When several rows match, the first row's unit is taken.
    out.kind = LoginOutcome::Accepted;
    out.unit.town = found.rows.at(0).value(0);
    if (role == RoleSchool)
        out.unit.school = found.rows.at(0).value(1);
}

// The login as the unit's own account: the server checks the password.
void LogInAsUnit(int role, const LoginUnit& unit, const QString& password, const db::ConnectionSettings& settings,
                 const db::UnitList& units, LoginOutcome& out)
{
    const db::UnitKind kind = UnitKindOf(role);
    // The unit is checked again here because the overload without a unit passes an empty one.
    if (kind != db::UnitKind::County && unit.town.isEmpty()) {
        out.kind = LoginOutcome::Failed;
        out.error = QStringLiteral("请选择乡镇.");
        return;
    }
    if (kind == db::UnitKind::School && unit.school.isEmpty()) {
        out.kind = LoginOutcome::Failed;
        out.error = QStringLiteral("请选择学校.");
        return;
    }
    const db::UnitEntry* entry = db::FindUnit(units, kind, unit.town, unit.school);
    if (!entry) {
        out.kind = LoginOutcome::Failed;
        out.error = kind == db::UnitKind::County
                        ? QStringLiteral("数据库中没有县级管理用户的账号, 请管理员检查账号设置.")
                        : QStringLiteral("单位 %1 没有登录账号, 请联系上级管理员.")
                              .arg(kind == db::UnitKind::School ? unit.town + u' ' + unit.school : unit.town);
        return;
    }
    db::ConnectionSettings own = settings;
    own.user = entry->account;
    own.password = password;
    // The unit's database is derived from the configured one by kind.
    own.database = db::UnitDatabase(kind, settings.database);
    db::Session session(own);
    if (!session.Open()) {
        // A locked account becomes Failed with its own text, a login refusal becomes
        // WrongPassword, and anything else is treated as unreachable.
        if (db::IsAccountLocked(session.ErrorNumber())) {
            out.kind = LoginOutcome::Failed;
            out.error = QStringLiteral("密码错误次数过多, 此单位的账号已暂时锁定, 请稍后再试或联系上级管理员.");
        } else if (db::IsLoginRefusal(session.ErrorNumber())) {
            out.kind = LoginOutcome::WrongPassword;
        } else {
            out.kind = LoginOutcome::NoConnection;
            out.error = UnreachableText(settings, ConfigSourceInUse(), session.ErrorText());
        }
        return;
    }
    out.kind = LoginOutcome::Accepted;
    out.unit.town = kind == db::UnitKind::County ? QString() : unit.town;
    out.unit.school = kind == db::UnitKind::School ? unit.school : QString();
    out.unitAccount = true;
    // These settings carry the unit's password; FinishLookup installs them as the run's settings.
    out.sessionSettings = own;
}

}  // namespace

db::UnitKind UnitKindOf(int role)
{
    // Any role other than county or township maps to School; CheckLogin rejects out-of-range roles
    // before this is used.
    return role == RoleCounty ? db::UnitKind::County
                              : role == RoleTownship ? db::UnitKind::Township : db::UnitKind::School;
}

db::UnitList LoadLoginUnits(const db::ConnectionSettings& settings)
{
    db::UnitList list;
    if (!MissingSettingText(RoleSchool, settings, ConfigSourceInUse()).isEmpty()) {
        // With settings missing, no connection is tried, and CheckLogin reports what is missing
        // when the user submits.
        list.ok = true;  // nothing to read yet: the login says what is missing
        return list;
    }
    db::Session session(settings);
    // The login itself asks whether to retry, if the server is still away then.
    session.SetRetryQuestion(false);
    if (!session.Open()) {
        list.error = session.ErrorText();
        return list;
    }
    return db::ReadUnitList(session);
}

LoginOutcome CheckLogin(int role, const QString& password, const db::ConnectionSettings& settings)
{
    return CheckLogin(role, LoginUnit(), password, settings);
}

LoginOutcome CheckLogin(int role, const LoginUnit& unit, const QString& password,
                        const db::ConnectionSettings& settings)
{
    LoginOutcome out;
    // An out-of-range role returns the default outcome: Failed with an empty error.
    if (role < RoleCounty || role > RoleSchool)
        return out;
    // Without these the login could not go on, or the window would fail right after it.
    QString missing = MissingSettingText(RoleSchool, settings, ConfigSourceInUse());
    if (!missing.isEmpty()) {
        out.kind = LoginOutcome::NotConfigured;
        out.error = missing;
        return out;
    }
    db::Session session(settings);
    if (!session.Open()) {
        out.kind = LoginOutcome::NoConnection;
        out.error = UnreachableText(settings, ConfigSourceInUse(), session.ErrorText());
        return out;
    }
    const db::UnitList units = db::ReadUnitList(session);
    if (!units.ok) {
        out.kind = LoginOutcome::Failed;
        out.error = units.error;
        return out;
    }
    if (units.unitAccounts) {
        // The desk's session is closed before LogInAsUnit opens the unit's own session.
        session.Close();
        LogInAsUnit(role, unit, password, settings, units, out);
        return out;
    }
    // Now that the older accounts are known, the role's own needs are checked, which adds the
    // county hash for RoleCounty.
    missing = MissingSettingText(role, settings, ConfigSourceInUse());
    if (!missing.isEmpty()) {
        out.kind = LoginOutcome::NotConfigured;
        out.error = missing;
        return out;
    }
    if (role == RoleCounty) {
        const QString expected = settings.countyPasswordSha256.trimmed().toLower();
        // An empty configured hash never matches, so the county cannot log in without one.
        if (expected.isEmpty() || HashPassword(password) != expected) {
            out.kind = LoginOutcome::WrongPassword;
            return out;
        }
    }
    // The county password is checked before the desk's rights, so a wrong password is reported as
    // such even on a desk that lacks the rights.
    if (!DeskAllows(session, role, out))
        return out;
    // The county is accepted with an empty unit.
    if (role == RoleCounty) {
        out.kind = LoginOutcome::Accepted;
        return out;
    }
    LookUpUnit(session, role, password, out);
    return out;
}

}  // namespace app
