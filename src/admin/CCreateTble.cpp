#include "admin/CCreateTble.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <memory>

#include "admin/CBinDlg.h"
#include "admin/CRESTORENAMEDLG.h"
#include "admin/core/HalfMadeNames.h"
#include "admin/core/HiddenTables.h"
#include "db/Schema.h"
#include "db/Session.h"
#include "grid/CGridCellCombo.h"
#include "grid/CGridCtrl.h"
#include "history/core/HistoryHook.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"

namespace admin {

namespace {

constexpr int kBandHeight = 100;
constexpr int kRowHeight = 25;
// The editable drop-down: a keyword can be picked or any text typed.
constexpr uint32_t kEditableDropDown = 2;
constexpr GridColor kNumberColor = GridRgb(0, 0, 255);

bool Confirm(const QString& text)
{
    return platform::Prompts().AskYesNo(QStringLiteral("警告"), text, platform::PromptIcon::Information);
}

}  // namespace

QString CCreateTble::RuleText()
{
    return QStringLiteral("表头不能是\"乡镇\"、\"学校\",表头、表名不能是纯数字，不能包含特殊符号");
}

QString CCreateTble::RefusalText()
{
    return QStringLiteral("只有县级管理用户才能管理数据表.");
}

CCreateTble::CCreateTble(int role, QWidget* parent) : QDialog(parent), m_role(role)
{
    setObjectName(QStringLiteral("CCreateTble"));
    setWindowTitle(QStringLiteral("数据表管理"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* band = new QWidget(this);
    band->setFixedHeight(kBandHeight);
    CreateBand(band);
    layout->addWidget(band);
    m_grid = new CGridCtrl(this);
    m_grid->setObjectName(QStringLiteral("definitionGrid"));
    m_grid->setAccessibleName(QStringLiteral("表头定义表格"));
    layout->addWidget(m_grid, 1);
    InitGrid();
    // Enter and Escape are eaten wherever they go in this window, so neither closes it.
    qApp->installEventFilter(this);
}

CCreateTble::~CCreateTble()
{
    qApp->removeEventFilter(this);
}

void CCreateTble::CreateBand(QWidget* band)
{
    auto button = [&](int id, const QString& text, void (CCreateTble::*slot)()) {
        auto* b = new QPushButton(text, band);
        b->setAutoDefault(false);
        b->setObjectName(QStringLiteral("button%1").arg(id));
        connect(b, &QPushButton::clicked, this, slot);
        m_buttons.insert(id, b);
        m_bandControls << b;
        return b;
    };
    auto* rows = new QVBoxLayout(band);
    rows->setContentsMargins(10, 6, 10, 6);
    rows->setSpacing(6);

    auto* define = new QHBoxLayout;
    define->addWidget(new QLabel(QStringLiteral("请输入列数:"), band));
    m_columnCount = new QLineEdit(QStringLiteral("3"), band);
    m_columnCount->setObjectName(QStringLiteral("edit1007"));
    // Digits only; three of them are more columns than a table is ever given.
    m_columnCount->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), m_columnCount));
    m_columnCount->setFixedWidth(60);
    define->addWidget(m_columnCount);
    define->addWidget(button(IDC_SET_COLUMNS, QStringLiteral("创建表头列数"), &CCreateTble::OnSetColumnCount));
    define->addSpacing(20);
    define->addWidget(new QLabel(QStringLiteral("表名:"), band));
    m_tableName = new QLineEdit(band);
    m_tableName->setObjectName(QStringLiteral("edit1008"));
    m_tableName->setMinimumWidth(220);
    define->addWidget(m_tableName);
    define->addWidget(button(IDC_CREATE, QStringLiteral("创建表"), &CCreateTble::OnCreateTable));
    define->addStretch(1);
    m_bandControls << m_columnCount << m_tableName;

    auto* manage = new QHBoxLayout;
    manage->addWidget(new QLabel(QStringLiteral("查看工作表:"), band));
    m_tableList = new QComboBox(band);
    m_tableList->setObjectName(QStringLiteral("combo1009"));
    m_tableList->setMinimumWidth(260);
    m_tableList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_tableList, &QComboBox::activated, this, &CCreateTble::OnTablePicked);
    m_bandControls << m_tableList;
    manage->addWidget(m_tableList);
    manage->addWidget(button(IDC_RETYPE, QStringLiteral("修改表头类型"), &CCreateTble::OnRetype));
    manage->addWidget(button(IDC_HIDE, QStringLiteral("隐藏表名"), &CCreateTble::OnHide));
    manage->addWidget(button(IDC_RESTORE, QStringLiteral("恢复表名"), &CCreateTble::OnRestore));
    manage->addWidget(button(IDC_DROP, QStringLiteral("删除表"), &CCreateTble::OnDrop));
    manage->addWidget(button(IDC_EMPTY, QStringLiteral("清空表数据"), &CCreateTble::OnEmpty));
    manage->addWidget(button(IDC_CLEAR_HALF_MADE, QStringLiteral("清理未完成的表名"), &CCreateTble::OnClearHalfMade));
    manage->addWidget(button(IDC_BIN, QStringLiteral("回收站"), &CCreateTble::OnBin));
    manage->addStretch(1);

    auto* rule = new QLabel(RuleText(), band);
    rule->setObjectName(QStringLiteral("rule"));
    rows->addLayout(define);
    rows->addLayout(manage);
    rows->addWidget(rule);
}

void CCreateTble::InitGrid()
{
    for (bool fixedRow : {false, true})
        for (bool fixedCol : {false, true})
            m_grid->DefaultCellFor(fixedRow, fixedCol)->SetHeight(kRowHeight);
    m_grid->SetEditable(true);
    m_grid->SetRows(3);
    m_grid->SetColumns(4);
    m_grid->SetFixedRows(1);
    m_grid->SetFixedColumns(1);
    for (int r = 0; r < 3; ++r)
        m_grid->SetRowHeightAt(r, kRowHeight);
    m_grid->SetCellText(1, 0, QStringLiteral("请输入表头->"));
    m_grid->SetCellText(2, 0, QStringLiteral("请选择类型->"));
    // The row labels are shown whole.
    const QFontMetrics metrics(m_grid->font());
    m_grid->SetColumnWidthAt(0, metrics.horizontalAdvance(QStringLiteral("请输入表头->")) + 2 * metrics.averageCharWidth() + 8);
    NumberColumns(true);
}

void CCreateTble::NumberColumns(bool reset)
{
    for (int i = 1; i < m_grid->Columns(); ++i) {
        GridItem number;
        number.row = 0;
        number.col = i;
        number.mask = grid::ITEM_TEXT | grid::ITEM_TEXTCOLOR | grid::ITEM_FORMAT;
        number.text = QString::number(i);
        number.textClr = kNumberColor;
        number.format = grid::DT_CENTER | grid::DT_VCENTER | grid::DT_SINGLELINE | grid::DT_END_ELLIPSIS;
        m_grid->ApplyItem(number);
        m_grid->ChangeCellClass(2, i, &CGridCellCombo::Class);
        if (auto* combo = dynamic_cast<CGridCellCombo*>(m_grid->CellAt(2, i))) {
            if (reset)
                combo->SetText(db::keyword::Text);
            combo->SetComboOptions(db::ColumnTypeKeywords());
            combo->SetComboStyle(kEditableDropDown);
        }
    }
    m_grid->viewport()->update();
}

bool CCreateTble::Open()
{
    // Refused instead of ending the program, which would lose the main window's unsaved rows.
    if (m_role != 0) {
        platform::Say(RefusalText());
        return false;
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    // Tables of a county that kept no history before get their triggers on the first opening.
    StartWork([](db::Session& session) { history::EnsureTriggers(session); }, nullptr, true, false);
    return true;
}

QString CCreateTble::PickedTable() const
{
    return m_tableList->currentIndex() >= 0 ? m_tableList->currentText() : QString();
}

QStringList CCreateTble::RowTexts(int row) const
{
    QStringList texts;
    for (int c = 1; c < m_grid->Columns(); ++c)
        texts << m_grid->CellText(row, c);
    return texts;
}

void CCreateTble::SetBusy(bool busy)
{
    m_busy += busy ? 1 : -1;
    for (QWidget* w : std::as_const(m_bandControls))
        w->setEnabled(m_busy == 0);
}

void CCreateTble::ShowMessages(const QStringList& messages)
{
    for (const QString& text : messages)
        platform::Say(text);
}

void CCreateTble::ApplyTableList(const NameList& list)
{
    m_tableList->clear();
    if (!list.ok) {
        if (!list.error.isEmpty())
            platform::Say(list.error);
        return;
    }
    m_tableList->addItems(list.names);
    m_tableList->setCurrentIndex(-1);
}

// `work` (may be empty) runs on a task that owns one session; when `reloadList`, the table
// list is read on the same session afterwards. `done` gets whether the session opened.
void CCreateTble::StartWork(std::function<void(db::Session&)> work, std::function<void(bool)> done, bool reloadList,
                            bool writes)
{
    SetBusy(true);
    m_writing += writes ? 1 : 0;
    auto list = std::make_shared<NameList>();
    auto opened = std::make_shared<bool>(false);
    const db::ConnectionSettings settings = db::Settings();
    QPointer<CCreateTble> self(this);
    platform::StartTask(
        [work = std::move(work), list, opened, settings, reloadList] {
            db::Session session(settings);
            if (!session.Open())
                return;
            *opened = true;
            if (work)
                work(session);
            if (reloadList)
                *list = ReadTableList(session);
        },
        [self, done = std::move(done), list, opened, reloadList, writes] {
            if (!self)
                return;
            self->SetBusy(false);
            self->m_writing -= writes ? 1 : 0;
            // The window was closed while a read waited: what it brings is dropped.
            if (self->m_closed) {
                emit self->TaskFinished();
                return;
            }
            if (done)
                done(*opened);
            if (*opened && reloadList)
                self->ApplyTableList(*list);
            emit self->TaskFinished();
            if (self->m_closeRequested && self->m_writing == 0) {
                self->m_closeRequested = false;
                self->close();
            }
        });
}

void CCreateTble::OnSetColumnCount()
{
    const int n = m_columnCount->text().toInt();
    // Fewer than three columns leave the grid exactly as it is, its mode included.
    if (n < 3)
        return;
    m_grid->StopEditing();
    m_grid->SetFixedRows(1);
    m_grid->SetColumns(n + 1);
    NumberColumns(true);
}

void CCreateTble::OnCreateTable()
{
    m_grid->StopEditing();
    const DefinitionCheck check = CheckDefinition(m_tableName->text(), RowTexts(1), RowTexts(2));
    if (!check.ok) {
        platform::Say(check.error);
        return;
    }
    auto result = std::make_shared<AdminResult>();
    const CreateObserver observer = m_createObserver;
    const TableDefinition def = check.definition;
    StartWork([result, def, observer](db::Session& session) { *result = CreateTable(session, def, observer); },
              [result](bool) { ShowMessages(result->messages); }, true, true);
}

void CCreateTble::OnTablePicked()
{
    const QString table = PickedTable();
    if (table.isEmpty())
        return;
    m_grid->StopEditing();
    m_grid->SetFixedRows(2);
    auto types = std::make_shared<TableTypes>();
    QPointer<CCreateTble> self(this);
    StartWork([types, table](db::Session& session) { *types = ReadTableTypes(session, table); },
              [self, types](bool opened) {
                  if (!opened)
                      return;
                  if (!types->ok) {
                      platform::Say(types->error);
                  } else {
                      CGridCtrl* grid = self->m_grid;
                      grid->SetColumns(int(types->headers.size()) + 1);
                      for (int i = 0; i < types->headers.size(); ++i) {
                          grid->SetCellText(1, i + 1, types->headers.at(i));
                          grid->SetCellText(2, i + 1, types->types.value(i));
                      }
                  }
                  self->NumberColumns(false);
              },
              false, false);
}

void CCreateTble::OnRetype()
{
    const QString table = PickedTable();
    if (table.isEmpty()) {
        platform::Say(QStringLiteral("请选择要操作的表."));
        return;
    }
    if (!Confirm(QStringLiteral("是否要修改此表属性")))
        return;
    m_grid->StopEditing();
    const QStringList headers = RowTexts(1);
    const QStringList types = RowTexts(2);
    auto result = std::make_shared<AdminResult>();
    StartWork([result, table, headers, types](db::Session& session) {
                  *result = RetypeTable(session, table, headers, types);
              },
              [result](bool) { ShowMessages(result->messages); }, false, true);
}

void CCreateTble::OnHide()
{
    const QString table = PickedTable();
    if (table.isEmpty()) {
        platform::Say(QStringLiteral("请选择要操作的表."));
        return;
    }
    if (!Confirm(QStringLiteral("是否要隐藏此表")))
        return;
    auto result = std::make_shared<AdminResult>();
    StartWork([result, table](db::Session& session) { *result = HideTable(session, table); },
              [result](bool) { ShowMessages(result->messages); }, true, true);
}

void CCreateTble::OnRestore()
{
    auto* dialog = new CRESTORENAMEDLG(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CCreateTble> self(this);
    connect(dialog, &QDialog::finished, this, [self] {
        if (self)
            self->StartWork(nullptr, nullptr, true, false);
    });
    dialog->open();
}

void CCreateTble::OnDrop()
{
    const QString table = PickedTable();
    if (table.isEmpty()) {
        platform::Say(QStringLiteral("请选择要删除的表."));
        return;
    }
    if (!Confirm(QStringLiteral("是否要删除表")))
        return;
    auto result = std::make_shared<AdminResult>();
    StartWork([result, table](db::Session& session) { *result = DropTable(session, table); },
              [result](bool) { ShowMessages(result->messages); }, true, true);
}

void CCreateTble::OnEmpty()
{
    const QString table = PickedTable();
    if (table.isEmpty()) {
        platform::Say(QStringLiteral("请选择要清空的表."));
        return;
    }
    if (!Confirm(QStringLiteral("是否要清空表数据")))
        return;
    auto result = std::make_shared<AdminResult>();
    StartWork([result, table](db::Session& session) { *result = EmptyTable(session, table); },
              [result](bool) { ShowMessages(result->messages); }, false, true);
}

void CCreateTble::OnClearHalfMade()
{
    auto found = std::make_shared<HalfMadeList>();
    QPointer<CCreateTble> self(this);
    StartWork([found](db::Session& session) { *found = FindHalfMadeNames(session); },
              [self, found](bool opened) {
                  if (!self || !opened)
                      return;
                  if (!found->ok) {
                      platform::Say(found->error);
                      return;
                  }
                  if (found->names.empty()) {
                      platform::Say(QStringLiteral("没有未完成的表名."));
                      return;
                  }
                  QStringList chosen;
                  for (const HalfMadeName& name : found->names)
                      if (Confirm(QStringLiteral("表名\"%1\":%2.\n是否删除它留下的表和表名,以便重新创建?").arg(name.name, name.what)))
                          chosen << name.name;
                  if (chosen.isEmpty())
                      return;
                  auto result = std::make_shared<AdminResult>();
                  self->StartWork(
                      [result, chosen](db::Session& session) {
                          for (const QString& name : chosen)
                              result->messages << ClearHalfMadeName(session, name).messages;
                      },
                      [result](bool) { ShowMessages(result->messages); }, true, true);
              },
              false, false);
}

void CCreateTble::OnBin()
{
    CBinDlg bin(this);
    bin.Open();
    bin.exec();
    if (bin.Restored())
        StartWork(nullptr, nullptr, true, false);
}

void CCreateTble::closeEvent(QCloseEvent* event)
{
    // A change under way ends first and the window closes after it; a read that still waits
    // is left behind.
    if (m_writing > 0) {
        if (!m_closeRequested)
            platform::Say(QStringLiteral("正在保存,请稍候."));
        m_closeRequested = true;
        event->ignore();
        return;
    }
    m_closed = true;
    emit WM_TABLES_CHANGED();
    QDialog::closeEvent(event);
}

bool CCreateTble::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace admin
