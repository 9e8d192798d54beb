// The main window's side of the account commands: the menu commands and what they open.
#include "app/CTarnwellDlg.h"

namespace app {

void CTarnwellDlg::ConnectAccounts()
{
}

}  // namespace app
