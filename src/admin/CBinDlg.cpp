#include "admin/CBinDlg.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "db/Schema.h"
#include "db/Session.h"
#include "history/core/HistoryRestore.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"

namespace admin {

CBinDlg::CBinDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("回收站"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("bin"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("表名"), QStringLiteral("删除时间"), QStringLiteral("删除者"),
                             QStringLiteral("电脑"), QStringLiteral("剩余天数")});
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_list, 1);

    auto* restoreRow = new QHBoxLayout;
    restoreRow->addWidget(new QLabel(QStringLiteral("恢复为表名(不填则用原名):"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    restoreRow->addWidget(m_name, 1);
    m_restore = new QPushButton(QStringLiteral("恢复表"), this);
    m_restore->setObjectName(QStringLiteral("restore"));
    restoreRow->addWidget(m_restore);
    layout->addLayout(restoreRow);

    auto* keepRow = new QHBoxLayout;
    keepRow->addWidget(new QLabel(QStringLiteral("删除的表保留天数:"), this));
    m_days = new QSpinBox(this);
    m_days->setRange(1, 3650);
    m_days->setObjectName(QStringLiteral("days"));
    keepRow->addWidget(m_days);
    m_setDays = new QPushButton(QStringLiteral("设置"), this);
    keepRow->addWidget(m_setDays);
    keepRow->addSpacing(30);
    keepRow->addWidget(new QLabel(QStringLiteral("删除此日期之前的历史记录:"), this));
    m_pruneDate = new QDateEdit(QDate::currentDate().addYears(-1), this);
    m_pruneDate->setCalendarPopup(true);
    m_pruneDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    keepRow->addWidget(m_pruneDate);
    m_prune = new QPushButton(QStringLiteral("删除历史"), this);
    keepRow->addWidget(m_prune);
    keepRow->addStretch(1);
    layout->addLayout(keepRow);
    resize(820, 480);

    connect(m_restore, &QPushButton::clicked, this, &CBinDlg::OnRestore);
    connect(m_setDays, &QPushButton::clicked, this, &CBinDlg::OnSetDays);
    connect(m_prune, &QPushButton::clicked, this, &CBinDlg::OnPrune);
}

CBinDlg::~CBinDlg() = default;

void CBinDlg::Open()
{
    Reload(true);
}

void CBinDlg::StartWork(std::function<void(db::Session&)> work, std::function<void()> done)
{
    ++m_busy;
    for (QWidget* w : {static_cast<QWidget*>(m_restore), static_cast<QWidget*>(m_setDays), static_cast<QWidget*>(m_prune)})
        w->setEnabled(false);
    const db::ConnectionSettings settings = db::Settings();
    auto opened = std::make_shared<bool>(false);
    QPointer<CBinDlg> self(this);
    platform::StartTask(
        [work = std::move(work), settings, opened] {
            db::Session session(settings);
            if (!session.Open())
                return;
            *opened = true;
            work(session);
        },
        [self, done = std::move(done), opened] {
            if (!self)
                return;
            if (--self->m_busy == 0)
                for (QWidget* w : {static_cast<QWidget*>(self->m_restore), static_cast<QWidget*>(self->m_setDays),
                                   static_cast<QWidget*>(self->m_prune)})
                    w->setEnabled(true);
            if (*opened)
                done();
            emit self->TaskFinished();
        });
}

void CBinDlg::Reload(bool purge)
{
    auto list = std::make_shared<BinList>();
    auto days = std::make_shared<int>(0);
    auto error = std::make_shared<QString>();
    StartWork(
        [=](db::Session& session) {
            if (purge && PurgeBin(session, error.get()) < 0)
                return;
            *days = BinDays(session);
            *list = ReadBin(session);
        },
        [this, list, days, error] {
            if (!error->isEmpty() || !list->ok) {
                platform::Say(error->isEmpty() ? list->error : *error);
                return;
            }
            m_days->setValue(*days);
            m_entries = list->entries;
            m_list->clear();
            for (size_t i = 0; i < m_entries.size(); ++i) {
                const BinEntry& e = m_entries[i];
                auto* item = new QTreeWidgetItem(m_list, {e.original, e.at, e.account, e.host, QString::number(e.daysLeft)});
                item->setData(0, Qt::UserRole, qulonglong(i));
            }
        });
}

void CBinDlg::OnRestore()
{
    const QTreeWidgetItem* item = m_list->currentItem();
    if (!item || Busy()) {
        platform::Say(QStringLiteral("请先选择要恢复的表."));
        return;
    }
    const BinEntry entry = m_entries.at(item->data(0, Qt::UserRole).toULongLong());
    const QString typed = m_name->text().trimmed();
    const QString name = typed.isEmpty() ? QString() : db::ComposeTableName(typed);
    auto result = std::make_shared<BinRestore>();
    StartWork([entry, name, result](db::Session& session) { *result = RestoreFromBin(session, entry.id, name); },
              [this, result] {
                  for (const QString& text : result->messages)
                      platform::Say(text);
                  if (!result->ok)
                      return;
                  m_restored = true;
                  m_name->clear();
                  Reload(false);
              });
}

void CBinDlg::OnSetDays()
{
    const int days = m_days->value();
    auto error = std::make_shared<QString>();
    StartWork([days, error](db::Session& session) { SetBinDays(session, days, error.get()); },
              [this, error] {
                  platform::Say(error->isEmpty() ? QStringLiteral("保留天数已设置.") : *error);
                  Reload(false);
              });
}

void CBinDlg::OnPrune()
{
    const QDate before = m_pruneDate->date();
    if (!platform::Prompts().AskYesNo(
            QStringLiteral("警告"),
            QStringLiteral("确定要删除%1之前的全部历史记录吗?删除后这些版本无法恢复.").arg(before.toString(QStringLiteral("yyyy-MM-dd"))),
            platform::PromptIcon::Warning))
        return;
    auto removed = std::make_shared<qint64>(0);
    auto error = std::make_shared<QString>();
    StartWork([before, removed, error](db::Session& session) { *removed = history::PruneHistory(session, before, error.get()); },
              [removed, error] {
                  platform::Say(*removed < 0 ? *error : QStringLiteral("已删除%1条历史记录.").arg(*removed));
              });
}

}  // namespace admin
