/*
 * Builds a dialog with the change list on top and, below it, a summary label and a read-only grid
 * for the chosen change. Every database step goes through StartWork, which opens a fresh session
 * on a task built from the current settings and then hands the result to a completion on the
 * dialog. m_busy counts running tasks and gates the restore button. Open starts LoadEntries, which
 * fills m_list and gives each tree item its index into m_list. Picking an item runs OnEntryPicked,
 * which compares the versions before and after and passes the result to ShowDiff. OnRestore asks
 * first, restores, emits RowsRestored and reloads the list.
 */
#include "history/HistoryDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "db/Session.h"
#include "grid/CGridCtrl.h"
#include "gridprint/GridColors.h"
#include "grid/GridTypes.h"
#include "history/core/HistoryRestore.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"

namespace history {

namespace {

// The order of the entry list's columns; ColumnCount counts them, and the header labels below
// follow the same order.
enum EntryColumn { ColAt, ColTown, ColSchool, ColKind, ColAccount, ColHost, ColRows, ColumnCount };

// School is ignored when town is empty; a town without a school gives the town alone, e.g. ("A",
// "") gives "A" and ("A", "B") gives "A B".
QString UnitText(const QString& town, const QString& school)
{
    if (town.isEmpty())
        return QStringLiteral("全县");
    return school.isEmpty() ? town : town + QStringLiteral(" ") + school;
}

}  // namespace

// Nothing is read here: Open starts the first load. The grid starts as a single fixed header cell
// until a diff arrives.
HistoryDlg::HistoryDlg(const QString& table, const QString& town, const QString& school, QWidget* parent)
    : QDialog(parent), m_table(table), m_town(town), m_school(school)
{
    setWindowTitle(QStringLiteral("历史版本 - %1 - %2").arg(table, UnitText(town, school)));
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_entries = new QTreeWidget(splitter);
    m_entries->setObjectName(QStringLiteral("entries"));
    m_entries->setRootIsDecorated(false);
    m_entries->setColumnCount(ColumnCount);
    m_entries->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("乡镇"), QStringLiteral("学校"), QStringLiteral("操作"),
                                QStringLiteral("账号"), QStringLiteral("电脑"), QStringLiteral("条数")});
    m_entries->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* lower = new QWidget(splitter);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    m_summary = new QLabel(QStringLiteral("请选择一次修改."), lower);
    m_summary->setObjectName(QStringLiteral("summary"));
    lowerLayout->addWidget(m_summary);
    m_grid = new CGridCtrl(lower);
    m_grid->setObjectName(QStringLiteral("diff"));
    m_grid->SetEditable(false);
    m_grid->SetRows(1);
    m_grid->SetColumns(1);
    m_grid->SetFixedRows(1);
    lowerLayout->addWidget(m_grid, 1);
    splitter->addWidget(m_entries);
    splitter->addWidget(lower);
    // Gives the lower pane (index 1) a larger share of the height than the list.
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);
    auto* buttons = new QHBoxLayout;
    m_restore = new QPushButton(QStringLiteral("恢复到此版本"), this);
    m_restore->setObjectName(QStringLiteral("restore"));
    // Stays disabled until an entry is current and no task runs; StartWork's completion decides
    // when it comes back on.
    m_restore->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    buttons->addStretch(1);
    buttons->addWidget(m_restore);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(960, 640);

    // OnEntryPicked does nothing when the current item becomes none.
    connect(m_entries, &QTreeWidget::currentItemChanged, this, &HistoryDlg::OnEntryPicked);
    connect(m_restore, &QPushButton::clicked, this, &HistoryDlg::OnRestore);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

HistoryDlg::~HistoryDlg() = default;

void HistoryDlg::Open()
{
    LoadEntries();
}

QString HistoryDlg::RestoreQuestion(const Entry& entry)
{
    // The row count is passed in a separate arg call because the multi-argument arg takes only
    // strings.
    return QStringLiteral("确定要将%1 %2的数据恢复到%3%4后的版本(%5条)吗?当前数据会作为一个历史版本保留.")
        .arg(entry.town, entry.school, entry.at, KindText(entry.kind))
        .arg(entry.rowsAfter);
}

QColor HistoryDlg::MarkColor(RowMark mark)
{
    switch (mark) {
    case RowMark::Added:
        return QColor(0xc8, 0xf0, 0xc8);
    case RowMark::Removed:
        return QColor(0xf4, 0xc4, 0xc4);
    case RowMark::Changed:
        return QColor(0xff, 0xf2, 0xb0);
    case RowMark::Same:
        break;
    }
    // Same, and any value the switch does not name, fall back to white.
    return QColor(Qt::white);
}

QColor HistoryDlg::ChangedCellColor()
{
    return QColor(0xff, 0xc0, 0x40);
}

void HistoryDlg::StartWork(std::function<void(db::Session&)> work, std::function<void()> done)
{
    // Counted and disabled before the task starts, so a second click cannot start an overlapping
    // restore.
    ++m_busy;
    m_restore->setEnabled(false);
    // Settings are read here on the calling side and copied into the task, which opens its own
    // Session with them.
    const db::ConnectionSettings settings = db::Settings();
    // Shared by both lambdas, so the completion can see whether opening the session failed.
    auto error = std::make_shared<QString>();
    QPointer<HistoryDlg> self(this);
    platform::StartTask(
        [work = std::move(work), settings, error] {
            db::Session session(settings);
            // When the session cannot open, the error text is kept and work is skipped; the
            // completion then skips done but still emits TaskFinished.
            if (!session.Open()) {
                *error = session.ErrorText();
                return;
            }
            work(session);
        },
        [self, done = std::move(done), error] {
            // If the dialog was destroyed while the task ran, nothing of it is touched, including
            // done, which captures this.
            if (!self)
                return;
            --self->m_busy;
            if (error->isEmpty())
                done();
            // Re-enabled only when the last running task has ended and an entry is current.
            // TaskFinished comes after this, so listeners see the final button state.
            self->m_restore->setEnabled(self->m_busy == 0 && self->PickedEntry() != nullptr);
            emit self->TaskFinished();
        });
}

void HistoryDlg::LoadEntries()
{
    auto list = std::make_shared<history::EntryList>();
    // Copied so the task reads none of the dialog's members while it runs.
    const QString table = m_table, town = m_town, school = m_school;
    StartWork([=](db::Session& session) { *list = ReadEntries(session, table, town, school); },
              [this, list] {
                  // On failure the previous list and tree stay as they were.
                  if (!list->ok) {
                      platform::Say(list->error);
                      return;
                  }
                  m_list = list->entries;
                  m_entries->clear();
                  for (size_t i = 0; i < m_list.size(); ++i) {
                      const Entry& e = m_list[i];
                      auto* item = new QTreeWidgetItem(m_entries);
                      item->setText(ColAt, e.at);
                      item->setText(ColTown, e.town);
                      item->setText(ColSchool, e.school);
                      item->setText(ColKind, KindText(e.kind));
                      item->setText(ColAccount, e.account);
                      item->setText(ColHost, e.host);
                      item->setText(ColRows, QString::number(e.rowsAfter));
                      // PickedEntry turns this index back into an entry of m_list.
                      item->setData(ColAt, Qt::UserRole, qulonglong(i));
                  }
                  m_summary->setText(m_list.empty() ? QStringLiteral("这张表还没有修改记录.")
                                                    : QStringLiteral("请选择一次修改."));
                  // Clears any diff shown for an entry of the old list, leaving only the header
                  // row.
                  m_grid->SetRows(1);
              });
}

// Points into m_list, so the pointer is good only until the next successful LoadEntries. The
// bounds check turns a stale index into nullptr.
const Entry* HistoryDlg::PickedEntry() const
{
    const QTreeWidgetItem* item = m_entries->currentItem();
    if (!item)
        return nullptr;
    const size_t i = item->data(ColAt, Qt::UserRole).toULongLong();
    return i < m_list.size() ? &m_list[i] : nullptr;
}

void HistoryDlg::OnEntryPicked()
{
    const Entry* picked = PickedEntry();
    if (!picked)
        return;
    // Copied by value because m_list may be replaced while the task runs.
    const Entry entry = *picked;
    auto diff = std::make_shared<Diff>();
    auto error = std::make_shared<QString>();
    StartWork(
        [entry, diff, error](db::Session& session) {
            const Version before = ReadRowsBefore(session, entry.id);
            const Version after = ReadRowsAfter(session, entry);
            if (!before.ok || !after.ok) {
                *error = before.ok ? after.error : before.error;
                return;
            }
            *diff = DiffVersions(before, after);
        },
        [this, diff, error] {
            if (!error->isEmpty()) {
                platform::Say(*error);
                return;
            }
            ShowDiff(*diff);
        });
}

void HistoryDlg::ShowDiff(const Diff& diff)
{
    // diff.rows includes removed rows, so the count after the change subtracts them: 10 rows with
    // 2 removed reads 8.
    m_summary->setText(QStringLiteral("这次修改后共%1条:新增%2条,删除%3条,修改%4条(与修改前相比).")
                           .arg(int(diff.rows.size()) - diff.removed)
                           .arg(diff.added)
                           .arg(diff.removed)
                           .arg(diff.changedCount));
    // Drawing is held off while every cell is set and only turned back on once the whole grid is
    // filled.
    m_grid->SetAllowDraw(false);
    // One header row plus one row per diff row; column 0 holds the mark and columns 1 onward hold
    // the values.
    m_grid->SetRows(int(diff.rows.size()) + 1);
    m_grid->SetColumns(int(diff.columns.size()) + 1);
    m_grid->SetFixedRows(1);
    m_grid->SetCellText(0, 0, QStringLiteral("变化"));
    for (int c = 0; c < diff.columns.size(); ++c)
        m_grid->SetCellText(0, c + 1, diff.columns.at(c));
    for (size_t i = 0; i < diff.rows.size(); ++i) {
        const DiffRow& row = diff.rows[i];
        const int r = int(i) + 1;
        for (int c = 0; c <= diff.columns.size(); ++c) {
            GridItem item;
            item.row = r;
            item.col = c;
            item.mask = grid::ITEM_TEXT | grid::ITEM_BACKCOLOR;
            item.text = c == 0 ? MarkText(row.mark) : row.cells.value(c - 1);
            const bool cellChanged = c > 0 && row.mark == RowMark::Changed && row.changed[size_t(c - 1)];
            // A changed cell shows what it was, and stands out from its row.
            if (cellChanged)
                item.text += QStringLiteral("(原:%1)").arg(row.oldCells.value(c - 1));
            item.backClr = FromQColor(cellChanged ? ChangedCellColor() : MarkColor(row.mark));
            m_grid->ApplyItem(item);
        }
    }
    m_grid->SetAllowDraw(true);
    // Headers and cells both (a changed cell carries its old value too), with room for the
    // cells' margins, which the fitted width leaves out.
    for (int c = 0; c < m_grid->Columns(); ++c) {
        m_grid->FitColumn(c, 3, false);
        m_grid->SetColumnWidthAt(c, m_grid->ColumnWidthAt(c) + 12);
    }
    // Repaints once the column widths have changed.
    m_grid->viewport()->update();
}

void HistoryDlg::OnRestore()
{
    const Entry* picked = PickedEntry();
    // Busy is checked as well as the button state, so a call while a task runs does nothing.
    if (!picked || Busy())
        return;
    // Copied before the prompt, which may let the list be reloaded while it is open.
    const Entry entry = *picked;
    if (!platform::Prompts().AskYesNo(QStringLiteral("恢复到此版本"), RestoreQuestion(entry), platform::PromptIcon::Question))
        return;
    auto result = std::make_shared<RestoreResult>();
    StartWork(
        [entry, result](db::Session& session) {
            // The school's changes as they stand now: another desk may have reported since the
            // list was read, and the rows after the school's last change are then that report's.
            Entry now = entry;
            const history::EntryList fresh = ReadEntries(session, entry.table, entry.town, entry.school);
            for (const Entry& e : fresh.entries)
                if (e.id == entry.id)
                    now = e;
            // If the reread does not contain the entry, the copy from the list is used as it was.
            const Version rows = ReadRowsAfter(session, now);
            if (!rows.ok) {
                result->message = rows.error;
                return;
            }
            *result = RestoreVersion(session, entry.table, entry.town, entry.school, rows);
        },
        [this, entry, result] {
            // The message is shown for success and failure alike.
            platform::Say(result->message);
            if (!result->ok)
                return;
            emit RowsRestored(entry.table, entry.town, entry.school);
            // Reloaded so the restore, written as a change of its own, appears in the list.
            LoadEntries();
        });
}

}  // namespace history
