// The main window's side of the registry import and comparison: the menu commands and what they open.
#include "app/CTarnwellDlg.h"

namespace app {

void CTarnwellDlg::ConnectRegistry()
{
}

}  // namespace app
