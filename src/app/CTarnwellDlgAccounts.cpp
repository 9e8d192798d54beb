// The main window's side of the account commands: the menu commands and what they open.
#include <QAction>
#include <QComboBox>

#include "admin/CTownCLS.h"
#include "app/CTarnwellDlg.h"
#include "app/RoleRules.h"
#include "app/UserRole.h"
#include "platform/Prompter.h"

namespace app {

void CTarnwellDlg::ConnectAccounts()
{
    if (QAction* accounts = Command(ID_ACCOUNTS))
        connect(accounts, &QAction::triggered, this, &CTarnwellDlg::OnAccounts);
    m_accountsAlso = new QAction(this);
    m_accountsAlso->setObjectName(QStringLiteral("command%1").arg(ID_ACCOUNTS_ALSO));
    m_accountsAlso->setData(ID_ACCOUNTS_ALSO);
    addAction(m_accountsAlso);
    // Offered by the same roles as the menu command.
    connect(m_accountsAlso, &QAction::triggered, this, [this] {
        if (QAction* accounts = Command(ID_ACCOUNTS); accounts && accounts->isEnabled())
            OnAccounts();
    });
}

void CTarnwellDlg::OnAccounts()
{
    // Only administrators keep accounts; refusing here keeps the grid's unsaved rows, where
    // ending the program would lose them.
    if (UserRole() != RoleCounty && UserRole() != RoleTownship) {
        platform::Say(QStringLiteral("只有县级和乡镇管理用户才能管理用户账号."));
        return;
    }
    // The township is read from the list at every step of the dialog, as it stands then.
    admin::CTownCLS dialog(
        UserRole(), [this] { return m_townList->currentText(); }, this);
    dialog.exec();
}

}  // namespace app
