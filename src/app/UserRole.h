#pragma once

#include <QString>

namespace app {

// The role of this run: -1 before a login, then fixed for the rest of the run.
enum Role { RoleNone = -1, RoleCounty = 0, RoleTownship = 1, RoleSchool = 2 };

int UserRole();
void SetUserRole(int role);

// The unit the user logged in as: a township administrator's township, a school reporter's
// township and school. Empty for the county administrator.
struct LoginUnit {
    QString town;
    QString school;
};

const LoginUnit& CurrentUnit();
void SetCurrentUnit(const LoginUnit& unit);

// The role names as the login list shows them, by role value.
QStringList RoleNames();

}  // namespace app
