#pragma once

#include <QList>

namespace app {

// Command ids of the main menu.
enum CommandId {
    ID_EXPORT_EXCEL = 32783,
    ID_EXPORT_CSV = 32808,
    ID_PRINT = 32810,
    ID_ACCOUNTS = 32774,
    ID_ACCOUNTS_ALSO = 32773,  // opens the account dialog too; no menu item carries it
    ID_TABLES = 32771,
    ID_REGISTRY_IMPORT = 32799,
    ID_REGISTRY_COMPARE = 32772,
    ID_HEADER_SORT = 32802,
    ID_COLUMN_DUPLICATES = 32804,
    ID_STATISTICS = 32809,
    ID_AMOUNT_MERGE = 32777,
    ID_NOTICE = 32807,
    ID_HISTORY = 32811,  // the history of the chosen table and unit
};

// Control ids of the main window.
enum ControlId {
    IDC_BANNER = 1034,
    IDC_TABLE_LABEL = 1032,
    IDC_TABLE_LIST = 1009,
    IDC_TOWN_LABEL = 1030,
    IDC_TOWN_LIST = 1014,
    IDC_SCHOOL_LABEL = 1031,
    IDC_SCHOOL_LIST = 1015,
    IDC_REPORT = 1004,
    IDC_TOWN_SUMMARY = 1018,
    IDC_COUNTY_SUMMARY = 1016,
    IDC_FIND_TEXT = 1002,
    IDC_FIND = 1001,
    IDC_GRID = 1000,
};

// What a role does to the menu and the summary buttons once it is applied.
struct RoleRules {
    QList<int> enable;   // menu commands enabled
    QList<int> remove;   // menu commands deleted from the menu
    bool showTownSummary = false;
    bool showCountySummary = false;
    bool fixTown = false;    // the township list holds the user's township, selected
    bool fixSchool = false;  // the school list holds the user's school, selected
};

RoleRules RulesFor(int role);

// Commands disabled (without greying) until a role is applied.
QList<int> InitiallyDisabledCommands();

}  // namespace app
