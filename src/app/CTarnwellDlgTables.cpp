// The main window's side of the table administration and hiding/restoring commands: the menu commands and what they open.
#include "app/CTarnwellDlg.h"

namespace app {

void CTarnwellDlg::ConnectTables()
{
}

}  // namespace app
