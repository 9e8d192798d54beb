// The main window's side of the registry import and comparison: the menu commands and what they open.
#include <QAction>

#include "app/CTarnwellDlg.h"
#include "app/RoleRules.h"
#include "registry/STUDENT_RUKU.h"
#include "registry/ShoolDlgClass.h"

namespace app {

void CTarnwellDlg::ConnectRegistry()
{
    if (QAction* import = Command(ID_REGISTRY_IMPORT)) {
        connect(import, &QAction::triggered, this, [this] {
            registry::STUDENT_RUKU dialog(this);
            dialog.exec();
        });
    }
    if (QAction* compare = Command(ID_REGISTRY_COMPARE)) {
        connect(compare, &QAction::triggered, this, [this] {
            // A new dialog, and so a fresh registry read, for every command.
            registry::ShoolDlgClass dialog(this);
            dialog.exec();
        });
    }
}

}  // namespace app
