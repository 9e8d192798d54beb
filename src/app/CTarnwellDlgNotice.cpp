// The main window's side of the notice: the menu commands and what they open.
#include "app/CTarnwellDlg.h"

namespace app {

void CTarnwellDlg::ConnectNotice()
{
}

}  // namespace app
