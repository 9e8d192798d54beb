/*
 * Maps a login role to the menu commands it enables or removes and to the summary and list
 * settings it applies. Any other value, including RoleNone, gets empty rules.
 */
#include "app/RoleRules.h"

#include "app/UserRole.h"

namespace app {

RoleRules RulesFor(int role)
{
    RoleRules r;
    switch (role) {
    case RoleCounty:
        r.enable = {ID_TABLES, ID_REGISTRY_IMPORT, ID_ACCOUNTS, ID_AMOUNT_MERGE, ID_COLUMN_DUPLICATES, ID_STATISTICS,
                    ID_HISTORY};
        r.showTownSummary = true;
        r.showCountySummary = true;
        break;
    case RoleTownship:
        // A township user keeps accounts, column duplicates and history, while the table, import
        // and merge commands are removed outright.
        r.enable = {ID_ACCOUNTS, ID_COLUMN_DUPLICATES, ID_HISTORY};
        r.remove = {ID_TABLES, ID_REGISTRY_IMPORT, ID_AMOUNT_MERGE};
        r.showTownSummary = true;
        r.fixTown = true;
        break;
    case RoleSchool:
        r.enable = {ID_HISTORY};
        r.remove = {ID_TABLES, ID_REGISTRY_IMPORT, ID_ACCOUNTS, ID_AMOUNT_MERGE};
        r.fixTown = true;
        r.fixSchool = true;
        break;
    default:
        break;
    }
    return r;
}

QList<int> InitiallyDisabledCommands()
{
    return {ID_TABLES, ID_REGISTRY_IMPORT, ID_ACCOUNTS, ID_AMOUNT_MERGE, ID_COLUMN_DUPLICATES, ID_STATISTICS, ID_HISTORY};
}

}  // namespace app
