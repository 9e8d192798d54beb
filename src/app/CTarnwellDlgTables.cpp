// The main window's side of the table administration and hiding/restoring commands: the menu
// command opens the table management dialog; its closing reloads the window's table list.
#include <QAction>

#include "admin/CCreateTble.h"
#include "app/CTarnwellDlg.h"
#include "app/RoleRules.h"
#include "app/UserRole.h"

namespace app {

void CTarnwellDlg::ConnectTables()
{
    if (QAction* command = Command(ID_TABLES))
        connect(command, &QAction::triggered, this, &CTarnwellDlg::OpenTablesDialog);
}

void CTarnwellDlg::OpenTablesDialog()
{
    admin::CCreateTble dialog(UserRole(), this);
    // Sent while the dialog closes, so the list is current when the window is back.
    connect(&dialog, &admin::CCreateTble::WM_TABLES_CHANGED, this, &CTarnwellDlg::WM_TABLES_CHANGED);
    if (dialog.Open())
        dialog.exec();
}

}  // namespace app
