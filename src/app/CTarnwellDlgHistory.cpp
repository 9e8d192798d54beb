// The main window's side of the history: the menu command opens the history of the chosen table
// for the chosen unit (a school: its own; a township without a school chosen: its schools; the
// county without a township chosen: every school).
#include <QAction>
#include <QComboBox>

#include "app/CTarnwellDlg.h"
#include "app/RoleRules.h"
#include "history/HistoryDlg.h"
#include "platform/Prompter.h"

namespace app {

void CTarnwellDlg::ConnectHistory()
{
    if (QAction* command = Command(ID_HISTORY))
        connect(command, &QAction::triggered, this, &CTarnwellDlg::OpenHistoryDialog);
}

void CTarnwellDlg::OpenHistoryDialog()
{
    const QString table = m_tableList->currentText();
    if (table.isEmpty()) {
        platform::Say(QStringLiteral("请先选择要查看历史的表."));
        return;
    }
    const QString town = m_townList->currentText();
    history::HistoryDlg dialog(table, town, town.isEmpty() ? QString() : m_schoolList->currentText(), this);
    dialog.Open();
    dialog.exec();
}

}  // namespace app
