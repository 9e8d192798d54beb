/*
 * Lists the hidden table names with check boxes and moves the chosen one back to the listed
 * tables. The constructor builds the one-column list and starts LoadHiddenNames, which reads the
 * names on a task with its own session. OnItemChanged keeps at most one box checked and puts the
 * clicked name in the label, which OnRestore reads. m_unchecking stops OnItemChanged from reacting
 * to changes the code makes itself. m_busy, m_restoring and m_closed decide how each task's result
 * meets the dialog's current state.
 */
#include "admin/CRESTORENAMEDLG.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

#include "admin/core/HiddenTables.h"
#include "db/Session.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"

namespace admin {

CRESTORENAMEDLG::CRESTORENAMEDLG(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CRESTORENAMEDLG"));
    setWindowTitle(QStringLiteral("Dialog"));
    m_list = new QTableWidget(0, 1, this);
    m_list->setObjectName(QStringLiteral("list1039"));
    auto* header = new QTableWidgetItem(QStringLiteral("已隐藏表名列表"));
    header->setTextAlignment(Qt::AlignCenter);
    m_list->setHorizontalHeaderItem(0, header);
    m_list->setColumnWidth(0, 300);
    m_list->verticalHeader()->hide();
    m_list->setShowGrid(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // With no edit triggers the names cannot be typed over; only their check boxes change, and
    // those changes are what OnItemChanged handles.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_list, &QTableWidget::itemChanged, this, &CRESTORENAMEDLG::OnItemChanged);

    m_chosen = new QLabel(this);
    m_chosen->setObjectName(QStringLiteral("static1040"));
    m_chosen->setMinimumWidth(200);
    m_restore = new QPushButton(QStringLiteral("恢复表名"), this);
    m_restore->setAutoDefault(false);
    connect(m_restore, &QPushButton::clicked, this, &CRESTORENAMEDLG::OnRestore);

    auto* chosenRow = new QHBoxLayout;
    chosenRow->addWidget(new QLabel(QStringLiteral("要恢复的表名:"), this));
    chosenRow->addWidget(m_chosen, 1);
    chosenRow->addWidget(m_restore);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(chosenRow);
    resize(340, 360);
    LoadHiddenNames();
}

void CRESTORENAMEDLG::SetBusy(bool busy)
{
    m_busy = busy;
    m_restore->setEnabled(!busy);
    m_list->setEnabled(!busy);
}

void CRESTORENAMEDLG::LoadHiddenNames()
{
    SetBusy(true);
    // The list is shared between the task and the callback. The settings are read here, on the UI
    // thread, and copied into the task.
    auto list = std::make_shared<NameList>();
    const db::ConnectionSettings settings = db::Settings();
    QPointer<CRESTORENAMEDLG> self(this);
    platform::StartTask(
        [list, settings] {
            db::Session session(settings);
            if (session.Open())
                *list = ReadHiddenList(session);
        },
        [self, list] {
            // The QPointer is null if the dialog was deleted while the task ran, and the callback
            // then touches nothing.
            if (!self)
                return;
            self->SetBusy(false);
            // The window was closed while the read waited: what it brings is dropped.
            if (self->m_closed) {
                emit self->TaskFinished();
                return;
            }
            // An error is shown only when the read failed and carries a text.
            if (!list->ok && !list->error.isEmpty())
                platform::Say(list->error);
            for (const QString& name : std::as_const(list->names)) {
                auto* item = new QTableWidgetItem(name);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
                // The guard ensures that any itemChanged sent while a row is added never sets the
                // chosen name.
                self->m_unchecking = true;
                const int row = self->m_list->rowCount();
                self->m_list->insertRow(row);
                self->m_list->setItem(row, 0, item);
                self->m_unchecking = false;
            }
            emit self->TaskFinished();
        });
}

// A check box the user changed names the table to restore; a checked one unchecks the others.
void CRESTORENAMEDLG::OnItemChanged(QTableWidgetItem* item)
{
    if (m_unchecking || !item)
        return;
    // The label takes the name even when the box was just unchecked: check A, then uncheck it, and
    // A is still the name that gets restored.
    m_chosen->setText(item->text());
    if (item->checkState() != Qt::Checked)
        return;
    // Unchecking the other rows sends itemChanged again; the guard stops those signals from
    // replacing the label with their names.
    m_unchecking = true;
    for (int r = 0; r < m_list->rowCount(); ++r) {
        QTableWidgetItem* other = m_list->item(r, 0);
        if (other && other != item)
            other->setCheckState(Qt::Unchecked);
    }
    m_unchecking = false;
}

void CRESTORENAMEDLG::OnRestore()
{
    const QString name = m_chosen->text();
    if (name.isEmpty() || m_busy)
        return;
    SetBusy(true);
    // m_restoring makes reject refuse to close until the callback below clears it.
    m_restoring = true;
    auto result = std::make_shared<AdminResult>();
    auto opened = std::make_shared<bool>(false);
    const db::ConnectionSettings settings = db::Settings();
    QPointer<CRESTORENAMEDLG> self(this);
    platform::StartTask(
        [result, opened, name, settings] {
            db::Session session(settings);
            if (!session.Open())
                return;
            *opened = true;
            *result = RestoreTable(session, name);
        },
        [self, result, opened] {
            if (!self)
                return;
            self->m_restoring = false;
            self->SetBusy(false);
            for (const QString& text : std::as_const(result->messages))
                platform::Say(text);
            emit self->TaskFinished();
            // Without a session the dialog stays for another try.
            if (*opened)
                self->accept();
        });
}

void CRESTORENAMEDLG::reject()
{
    // A restore under way ends first: its outcome is still shown, and the table list is
    // reloaded only after it. A read of the list that still waits is left behind.
    if (m_restoring) {
        platform::Say(QStringLiteral("正在保存,请稍候."));
        return;
    }
    // This is set before closing so that a list read still under way drops its names when it
    // returns.
    m_closed = true;
    QDialog::reject();
}

}  // namespace admin
