// The main window's side of the statistics commands: the menu commands and what they open.
#include "app/CTarnwellDlg.h"

namespace app {

void CTarnwellDlg::ConnectStats()
{
}

}  // namespace app
