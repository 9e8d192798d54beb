// The main window's side of the notice: the menu command opens the notice window.
#include <QAction>

#include "app/CTarnwellDlg.h"
#include "app/RoleRules.h"
#include "app/UserRole.h"
#include "notice/CNOTEPADDLG.h"

namespace app {

void CTarnwellDlg::ConnectNotice()
{
    if (QAction* command = Command(ID_NOTICE))
        connect(command, &QAction::triggered, this, &CTarnwellDlg::OpenNoticeDialog);
}

void CTarnwellDlg::OpenNoticeDialog()
{
    notice::CNOTEPADDLG dialog(UserRole(), this);
    dialog.exec();
}

}  // namespace app
