/*
 * Keeps the role and the login unit of this run in file-scope globals. The role is atomic; the
 * unit is read and written without any lock.
 */
#include "app/UserRole.h"

#include <QStringList>
#include <atomic>

namespace app {

namespace {
std::atomic<int> g_role{RoleNone};
LoginUnit g_unit;
}  // namespace

int UserRole()
{
    return g_role.load();
}

void SetUserRole(int role)
{
    g_role = role;
}

const LoginUnit& CurrentUnit()
{
    return g_unit;
}

void SetCurrentUnit(const LoginUnit& unit)
{
    g_unit = unit;
}

QStringList RoleNames()
{
    return {QStringLiteral("县级管理用户"), QStringLiteral("乡镇管理用户"), QStringLiteral("学校上报用户")};
}

}  // namespace app
