// The main window's side of export, printing and the amount merge: the menu commands and what they open.
#include "app/CTarnwellDlg.h"

namespace app {

void CTarnwellDlg::ConnectExport()
{
}

}  // namespace app
