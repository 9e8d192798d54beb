/*
 * Builds and runs the main window. The constructor only sets the title, the window flags and a
 * one-second timer. Initialise, which acts on its first call only, creates the menu, the top-row
 * controls, the grid and the status bar at a fixed design size. It then sizes the window to the
 * screen's work area, and the proportional layout scales every child of the client to fit. The
 * window filters resize events for the client and key presses for the whole application. After
 * login, WM_LOGIN_DONE starts two tasks that share a manual-reset event: one queues the role setup
 * on the UI thread and sets the event, and the other waits for it and then loads the table
 * catalogue. closeEvent refuses to close while any task runs.
 */
#include "app/CTarnwellDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QThread>

#include "app/AppArt.h"
#include "app/AppTitle.h"
#include "app/CatalogLoad.h"
#include "app/LOGINDLG.h"
#include "app/RoleRules.h"
#include "app/UserRole.h"
#include "grid/CGridCtrl.h"
#include "platform/ManualResetEvent.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"
#include "platform/UiThread.h"
#include "stats/CStatisticsDlg.h"

namespace app {

namespace {

// The client size the pixel layout of the top row is drawn for; the proportional layout then
// scales it to the window's real size.
constexpr int kDesignWidth = 1260;
// The design client height; the banner fills the top 28 pixels, and each top-row control is drawn
// 11 pixels tall until KeepTopRowReadable raises it to the height its font needs.
constexpr int kDesignHeight = 480;
constexpr int kBannerHeight = 28;
constexpr int kRowHeight = 11;

// The design-space x and width of one top-row control, found in m_controls by `id`; every entry
// shares y (kBannerHeight + 2) and height (kRowHeight).
struct TopRowPlace {
    int id;
    int x;
    int width;
};

// CreateControls and KeepTopRowReadable both walk this list and dereference m_controls.value(id),
// so every id here must already be registered. The last entry ends at 1190 + 60 = 1250, inside the
// 1260-pixel design width.
const TopRowPlace kTopRow[] = {
    {IDC_TABLE_LABEL, 10, 70},   {IDC_TABLE_LIST, 80, 300},     {IDC_TOWN_LABEL, 380, 70},
    {IDC_TOWN_LIST, 450, 100},   {IDC_SCHOOL_LABEL, 550, 70},   {IDC_SCHOOL_LIST, 620, 100},
    {IDC_REPORT, 725, 80},       {IDC_TOWN_SUMMARY, 830, 100},  {IDC_COUNTY_SUMMARY, 935, 100},
    {IDC_FIND_TEXT, 1040, 150},  {IDC_FIND, 1190, 60},
};

}  // namespace

CTarnwellDlg::CTarnwellDlg(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(AppTitle());
    platform::SetMessageCaption(AppTitle());
    setObjectName(QStringLiteral("CTarnwellDlg"));
    setWindowIcon(AppIcon());
    // A caption, a system menu and a minimise box; no maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // StartCountdown sets ten ticks, so the report button counts down over about ten seconds.
    m_countdown.setInterval(1000);
    connect(&m_countdown, &QTimer::timeout, this, &CTarnwellDlg::OnCountdownTick);
}

QString CTarnwellDlg::TasksRunningText()
{
    return QStringLiteral("数据正在处理中,请等处理完成后再退出.");
}

CTarnwellDlg::~CTarnwellDlg()
{
    // Removes the application-wide filter installed in Initialise, so that key presses no longer
    // reach this object once it is gone.
    qApp->removeEventFilter(this);
    // An edit still open would end while the grid is destroyed and tell this half-destroyed
    // window about it: nothing the grid says from here on reaches the window.
    if (m_grid)
        m_grid->disconnect(this);
}

void CTarnwellDlg::Initialise(bool runLogin)
{
    // A second call returns at once, so the controls, menu and filters are never created twice.
    if (m_initialised)
        return;
    m_initialised = true;

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);
    CreateMenu();
    // The first size the client has is the reference for the proportional layout.
    m_client->resize(kDesignWidth, kDesignHeight);
    // Because the reference starts at the design size, the first layout scales from 1260x480 to
    // the real client size. For example, a 1890x720 client gives both ratios as 1.5, so the table
    // list at x 80, width 300 becomes x 120, width 450.
    ReferenceClientSize = QSize(kDesignWidth, kDesignHeight);
    CreateControls();
    CreateGrid();
    CreateStatusBar(kDesignWidth);
    // The client filter drives the layout on resize, and the application filter sees key presses
    // whichever control has focus, so Enter and Escape are caught everywhere in this window.
    m_client->installEventFilter(this);
    qApp->installEventFilter(this);

    // The window fills the work area of the primary screen.
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1280x800 area at the origin stands in.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    move(area.topLeft());
    resize(area.size());
    // Lays out now instead of waiting for the client's resize event; when the client size is
    // unchanged, both ratios are 1 and only KeepTopRowReadable can move anything.
    ProportionalLayout();

    m_grid->SetCellText(1, 1, QStringLiteral("右键可插入行"));
    // (-1, -1) means no cell is selected yet.
    SelectionAnchor = CellPos{-1, -1};

    if (runLogin) {
        LOGINDLG login(this);
        // The connection is queued, so WM_LOGIN_DONE runs later from the event loop rather than
        // inside the dialog's emit.
        connect(&login, &LOGINDLG::WM_LOGIN_DONE, this, &CTarnwellDlg::WM_LOGIN_DONE, Qt::QueuedConnection);
        login.exec();
    }
}

// Each control is created at design coordinates and registered in m_controls under its id. The
// three lists start disabled; the catalogue load enables the table list, and LockControls enables
// the others.
void CTarnwellDlg::CreateControls()
{
    m_banner = new QLabel(m_client);
    m_banner->setObjectName(QStringLiteral("banner"));
    m_banner->setPixmap(BannerPixmap());
    m_banner->setScaledContents(true);
    m_banner->setAttribute(Qt::WA_TranslucentBackground);
    m_banner->setGeometry(0, 0, kDesignWidth, kBannerHeight);
    m_controls.insert(IDC_BANNER, m_banner);

    auto label = [this](int id, const QString& text) {
        auto* l = new QLabel(text, m_client);
        l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        m_controls.insert(id, l);
    };
    // Every list made here starts disabled.
    auto combo = [this](int id, const char* name) {
        auto* c = new QComboBox(m_client);
        c->setObjectName(QString::fromLatin1(name));
        c->setEnabled(false);
        m_controls.insert(id, c);
        return c;
    };
    auto button = [this](int id, const QString& text, const char* name) {
        auto* b = new QPushButton(text, m_client);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        m_controls.insert(id, b);
        return b;
    };

    label(IDC_TABLE_LABEL, QStringLiteral("请选择表项:"));
    m_tableList = combo(IDC_TABLE_LIST, "tableList");
    label(IDC_TOWN_LABEL, QStringLiteral("请选择乡镇:"));
    m_townList = combo(IDC_TOWN_LIST, "townList");
    label(IDC_SCHOOL_LABEL, QStringLiteral("请选择学校:"));
    m_schoolList = combo(IDC_SCHOOL_LIST, "schoolList");
    m_reportButton = button(IDC_REPORT, QStringLiteral("上报数据"), "reportButton");
    m_townSummaryButton = button(IDC_TOWN_SUMMARY, QStringLiteral("乡镇数据汇总"), "townSummaryButton");
    // Both summary buttons stay hidden and disabled until ApplyRole's rules show them.
    m_townSummaryButton->setVisible(false);
    m_townSummaryButton->setEnabled(false);
    m_countySummaryButton = button(IDC_COUNTY_SUMMARY, QStringLiteral("县级数据汇总"), "countySummaryButton");
    m_countySummaryButton->setVisible(false);
    m_countySummaryButton->setEnabled(false);
    m_findEdit = new QLineEdit(m_client);
    m_findEdit->setObjectName(QStringLiteral("findText"));
    m_controls.insert(IDC_FIND_TEXT, m_findEdit);
    m_findButton = button(IDC_FIND, QStringLiteral("查找"), "findButton");

    // The top row sits 2 pixels below the banner, at y 30.
    const int y = kBannerHeight + 2;
    for (const TopRowPlace& p : kTopRow)
        m_controls.value(p.id)->setGeometry(p.x, y, p.width, kRowHeight);
}

// Places the grid from y 51 to the design bottom less 15, across the full design width, which
// gives a 1260x414 rectangle. It has 26 rows (a header row and 25 data rows) and 12 columns, with
// the first row and the first column fixed.
void CTarnwellDlg::CreateGrid()
{
    const int y = kBannerHeight + 2;
    m_grid = new CGridCtrl(m_client);
    m_grid->setObjectName(QStringLiteral("grid"));
    m_grid->setAccessibleName(QStringLiteral("数据表格"));
    m_grid->setGeometry(QRect(QPoint(0, y + 21), QPoint(kDesignWidth - 1, kDesignHeight - 15 - 1)));
    m_controls.insert(IDC_GRID, m_grid);

    m_grid->SetEditable(true);
    m_grid->SetRows(26);
    m_grid->SetColumns(12);
    m_grid->SetFixedRows(1);
    m_grid->SetFixedColumns(1);
    // Gives the default cell of each of the four fixed and non-fixed row and column combinations a
    // height of 25.
    for (int fixedRow = 0; fixedRow < 2; ++fixedRow)
        for (int fixedCol = 0; fixedCol < 2; ++fixedCol)
            m_grid->DefaultCellFor(fixedRow != 0, fixedCol != 0)->SetHeight(25);
    // The header row is 45 pixels tall, and each data row is 25.
    m_grid->SetRowHeightAt(0, 45);
    // Writes the row numbers 1 to 25 into fixed column 0, in blue, centred on a single line.
    for (int r = 1; r <= 25; ++r) {
        m_grid->SetRowHeightAt(r, 25);
        GridItem item;
        item.row = r;
        item.col = 0;
        item.mask = grid::ITEM_TEXT | grid::ITEM_TEXTCOLOR | grid::ITEM_FORMAT;
        item.text = QString::number(r);
        item.textClr = GridRgb(0, 0, 255);
        item.format = grid::DT_CENTER | grid::DT_VCENTER | grid::DT_SINGLELINE | grid::DT_END_ELLIPSIS;
        m_grid->ApplyItem(item);
    }
    m_grid->SetColumnWidthAt(0, 45);
    m_grid->SetTitleTipsEnabled(false);
    // These run after CreateMenu, since the connections look commands up in m_commands; for
    // example, ConnectExport skips any id it cannot find.
    ConnectTools();
    ConnectReport();
    ConnectTables();
    ConnectAccounts();
    ConnectExport();
    ConnectStats();
    ConnectRegistry();
    ConnectNotice();
    ConnectHistory();
}

// Adds a separator only when the menu already has actions, so no popup starts with one. The
// command is registered in m_commands and carries its id as data and in the name "command<id>".
QAction* CTarnwellDlg::AddCommand(QMenu* menu, int id, const QString& text, bool separatorBefore)
{
    if (separatorBefore && !menu->actions().isEmpty())
        menu->addSeparator();
    QAction* action = menu->addAction(text);
    action->setData(id);
    action->setObjectName(QStringLiteral("command%1").arg(id));
    m_commands.insert(id, action);
    return action;
}

// Builds three popups. Every command except ID_TABLES, ID_REGISTRY_IMPORT and ID_HISTORY asks for
// a separator before it. The first popup therefore reads: Excel export, separator, CSV, separator,
// print, separator, accounts, tables, registry import, history.
void CTarnwellDlg::CreateMenu()
{
    struct Item {
        int id;
        const char16_t* text;
    };
    struct PopupDef {
        const char16_t* title;
        QList<Item> items;
    };
    const QList<PopupDef> popups = {
        {u"管理操作",
         {{ID_EXPORT_EXCEL, u"导出excel格式"}, {ID_EXPORT_CSV, u"导出 csv 格式"}, {ID_PRINT, u"打印表格数据"},
          {ID_ACCOUNTS, u"用户账号管理"}, {ID_TABLES, u"表格创建管理"}, {ID_REGISTRY_IMPORT, u"建档立卡入库"}, {ID_HISTORY, u"历史版本"}}},
        {u"用户工具",
         {{ID_REGISTRY_COMPARE, u"建档立卡比对"}, {ID_HEADER_SORT, u"启用表头排序"},
          {ID_COLUMN_DUPLICATES, u"单击某列查重"}, {ID_STATISTICS, u"七类学生统计"}, {ID_AMOUNT_MERGE, u"同户金额合并"}}},
        {u"填表说明", {{ID_NOTICE, u"填表说明"}}},
    };
    for (const PopupDef& def : popups) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf16(def.title));
        // Disabled commands are drawn like the others; they just cannot be chosen.
        menu->setStyleSheet(QStringLiteral("QMenu::item:disabled { color: palette(text); }"));
        m_popups << menu;
        for (const Item& item : def.items) {
            const bool separator = item.id != ID_TABLES && item.id != ID_REGISTRY_IMPORT && item.id != ID_HISTORY;
            AddCommand(menu, item.id, QString::fromUtf16(item.text), separator);
        }
    }
    // Every id returned here must have been added above, or value() gives nullptr. ApplyRole later
    // enables the ids in the role's rules.
    for (int id : InitiallyDisabledCommands())
        m_commands.value(id)->setEnabled(false);
}

// Makes four panes sized from the design width. For 1260, the widths are 252, 420, 315 and 315.
// Only the first pane stretches (factor 1, with a minimum width); the others are fixed.
// WM_TABLE_CHOSEN rewrites pane 1.
void CTarnwellDlg::CreateStatusBar(int clientWidth)
{
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    const QString texts[] = {QStringLiteral("欢迎使用学生资助管理系统"),
                             QStringLiteral("当前选中表:"), QStringLiteral("计数:0"), QStringLiteral("求和:0")};
    const int widths[] = {clientWidth / 5, clientWidth / 3, clientWidth / 4, clientWidth / 4};
    for (int i = 0; i < 4; ++i) {
        auto* pane = new QLabel(texts[i], bar);
        pane->setObjectName(QStringLiteral("pane%1").arg(i));
        pane->setMinimumWidth(widths[i]);
        if (i > 0)
            pane->setFixedWidth(widths[i]);
        bar->addWidget(pane, i == 0 ? 1 : 0);
        m_panes << pane;
    }
}

QAction* CTarnwellDlg::Command(int id) const
{
    // Gives nullptr once RemoveCommand has taken the id.
    return m_commands.value(id);
}

QMenu* CTarnwellDlg::Popup(int index) const
{
    // Gives nullptr for an index outside the three popups.
    return m_popups.value(index);
}

void CTarnwellDlg::RemoveCommand(int id)
{
    // Taking the id out of m_commands makes an unknown or already-removed id a no-op.
    QAction* action = m_commands.take(id);
    if (!action)
        return;
    // Removes the action from each popup it sits in; removing ID_TABLES, for example, leaves the
    // accounts command before it in place, because that command is not a separator.
    for (QMenu* menu : m_popups) {
        const QList<QAction*> actions = menu->actions();
        const int at = actions.indexOf(action);
        if (at < 0)
            continue;
        // The separator in front of a removed command goes with it.
        if (at > 0 && actions.at(at - 1)->isSeparator()) {
            QAction* separator = actions.at(at - 1);
            menu->removeAction(separator);
            delete separator;
        }
        menu->removeAction(action);
    }
    delete action;
}

void CTarnwellDlg::ProportionalLayout()
{
    // A minimised client is skipped, so its size never becomes the reference and shrinks
    // everything on restore.
    if (!m_client || isMinimized())
        return;
    const QSize now = m_client->size();
    // A zero reference or an empty client only records the size, which also avoids dividing by
    // zero.
    if (ReferenceClientSize.width() <= 0 || ReferenceClientSize.height() <= 0 || now.isEmpty()) {
        ReferenceClientSize = now;
        return;
    }
    // Each call scales from the size the last call stored, not from the design size.
    const float wr = float(now.width()) / float(ReferenceClientSize.width());
    const float hr = float(now.height()) / float(ReferenceClientSize.height());
    for (QObject* child : m_client->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Skips children that are not widgets and top-level windows parented to the client.
        if (!w || w->isWindow())
            continue;
        const QRect g = w->geometry();
        const int left = int(float(g.left()) * wr);
        // The edges are scaled and the size is derived from them. With ratio 1.5, a control
        // spanning 80..379 gets left 120 and exclusive right int(380 × 1.5) = 570, so its width is
        // 450.
        const int right = int(float(g.right() + 1) * wr);
        const int top = int(float(g.top()) * hr);
        const int bottom = int(float(g.bottom() + 1) * hr);
        w->setGeometry(left, top, right - left, bottom - top);
    }
    // Runs before the reference is stored, so the raised heights are the base for the next
    // scaling.
    KeepTopRowReadable();
    ReferenceClientSize = now;
}

void CTarnwellDlg::KeepTopRowReadable()
{
    // Scaled down (a small screen), the top row would cut its texts in half: its controls keep
    // the height their font needs, as drop-down lists do anyway, and the grid starts below them.
    int rowBottom = 0;
    // rowBottom ends as the lowest bottom edge of the top row.
    for (const TopRowPlace& p : kTopRow) {
        QWidget* w = m_controls.value(p.id);
        const int needed = w->minimumSizeHint().height();
        if (w->height() < needed)
            w->resize(w->width(), needed);
        rowBottom = std::max(rowBottom, w->geometry().bottom());
    }
    // If the grid touches or overlaps the row, its top moves 2 pixels below the row while its
    // bottom stays. For example, a row bottom of 45 with a grid top of 44 gives a new grid top of
    // 47.
    if (m_grid && m_grid->geometry().top() <= rowBottom + 1) {
        QRect g = m_grid->geometry();
        g.setTop(rowBottom + 2);
        m_grid->setGeometry(g);
    }
}

void CTarnwellDlg::LockControls(bool lock)
{
    // Records the lock for the statistics window, which is told about it here as well.
    m_controlsLocked = lock;
    // The modeless statistics window reads the grid too.
    if (m_statisticsDlg)
        m_statisticsDlg->SetMainWindowLocked(lock);
    const bool enable = !lock;
    m_tableList->setEnabled(enable);
    // The town list is touched only for the county role, and the school list for every role except
    // school, so the lists fixed by the role stay as ApplyRole left them.
    if (UserRole() == RoleCounty)
        m_townList->setEnabled(enable);
    if (UserRole() != RoleSchool)
        m_schoolList->setEnabled(enable);
    m_reportButton->setEnabled(enable);
    // These buttons are enabled even while hidden; they stay invisible.
    m_townSummaryButton->setEnabled(enable);
    m_countySummaryButton->setEnabled(enable);
}

void CTarnwellDlg::StartCountdown()
{
    // Disables nothing itself. Ticks 1 to 9 show 9 down to 1, and the tenth tick restores the
    // label and enables the report button and the table list.
    m_countdownTicks = 10;
    m_countdown.start();
}

void CTarnwellDlg::OnCountdownTick()
{
    --m_countdownTicks;
    m_reportButton->setText(QString::number(m_countdownTicks));
    if (m_countdownTicks <= 0) {
        m_reportButton->setEnabled(true);
        m_tableList->setEnabled(true);
        m_reportButton->setText(QStringLiteral("上报数据"));
        m_countdown.stop();
    }
}

void CTarnwellDlg::closeEvent(QCloseEvent* event)
{
    // A task may be writing a school's rows or filling the grid. Closing under it would cut it
    // off half-way (or leave it waiting on a window that is gone): the window stays open and
    // usable until the task has ended, which every task does on its own.
    if (platform::RunningTaskCount() > 0) {
        platform::Say(TasksRunningText());
        event->ignore();
        return;
    }
    // The window closes only on a yes.
    if (platform::Prompts().AskYesNo(QStringLiteral("提醒"), QStringLiteral("        确定要退出吗?"),
                                     platform::PromptIcon::Question))
        event->accept();
    else
        event->ignore();
}

bool CTarnwellDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Client resizes re-run the layout and still pass the event on.
    if (watched == m_client && event->type() == QEvent::Resize) {
        ProportionalLayout();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only keys meant for this window and its controls, not for dialogs it opened.
    if (!widget || widget->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter ends any grid edit, then sends the grid a Down key press, so input moves one row down;
    // the original key is consumed.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        m_grid->StopEditing();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(m_grid, &down);
        return true;
    }
    // Escape is swallowed for every widget of this window.
    if (key->key() == Qt::Key_Escape)
        return true;
    return false;
}

void CTarnwellDlg::WM_TABLE_CHOSEN(const QString& table)
{
    m_panes.at(1)->setText(QStringLiteral("当前选中表: ") + table);
}

void CTarnwellDlg::WM_SET_GRID_ROWS(int rows)
{
    m_grid->SetRows(rows);
}

void CTarnwellDlg::WM_LOGIN_DONE()
{
    // Each login makes a fresh event, and the two tasks share it through the shared pointer. The
    // QPointer lets either task notice that the window has been destroyed.
    m_roleReady = std::make_shared<platform::ManualResetEvent>();
    auto ready = m_roleReady;
    const int delay = m_roleDelayMs;
    QPointer<CTarnwellDlg> self(this);

    // RoleSetupTask: wait, then apply the role on the UI thread.
    platform::StartTask(QStringLiteral("role setup"), [self, ready, delay](const platform::CancelToken&) {
        // SetRoleDelayMs(0) skips the wait; the default is 3000 ms.
        if (delay > 0)
            QThread::msleep(static_cast<unsigned long>(delay));
        platform::RunOnUiThread([self] {
            if (self)
                self->ApplyRole();
        });
        // Set after ApplyRole has been queued, which releases the catalogue task.
        ready->Set();
    });

    // CatalogLoadTask: once the role is applied, read the tables and their column types.
    const db::ConnectionSettings settings = db::Settings();
    platform::StartTask(QStringLiteral("catalog load"), [=](const platform::CancelToken&) {
        // Blocks this task until the role task has set the event.
        ready->Wait();
        Catalog catalog = LoadCatalog(settings);
        // A non-empty error is shown first; any failure then also shows the generic message.
        if (!catalog.ok && !catalog.error.isEmpty())
            platform::Say(catalog.error);
        if (!catalog.ok)
            platform::Say(QStringLiteral("表头信息加载失败"));
        platform::RunOnUiThread([self, &catalog] {
            if (!self)
                return;
            // On failure the table list stays disabled, but CatalogLoaded is emitted either way.
            if (catalog.ok) {
                self->TableNames = catalog.tableNames;
                self->ColumnTypeMap = catalog.columnTypes;
                self->m_tableList->addItems(catalog.listed);
                self->m_tableList->setEnabled(true);
            }
            emit self->CatalogLoaded(catalog.ok);
        });
        ready->Reset();
    });
}

void CTarnwellDlg::ApplyRole()
{
    // The town and school are inserted at index 0 and selected; their lists keep whatever enabled
    // state they had.
    const RoleRules rules = RulesFor(UserRole());
    const LoginUnit& unit = CurrentUnit();
    if (rules.fixTown) {
        m_townList->insertItem(0, unit.town);
        m_townList->setCurrentIndex(0);
    }
    if (rules.fixSchool) {
        m_schoolList->insertItem(0, unit.school);
        m_schoolList->setCurrentIndex(0);
    }
    // Ids in `enable` that are not in m_commands are skipped.
    for (int id : rules.enable)
        if (QAction* a = m_commands.value(id))
            a->setEnabled(true);
    for (int id : rules.remove)
        RemoveCommand(id);
    if (rules.showTownSummary) {
        m_townSummaryButton->setVisible(true);
        m_townSummaryButton->setEnabled(true);
    }
    if (rules.showCountySummary) {
        m_countySummaryButton->setVisible(true);
        m_countySummaryButton->setEnabled(true);
    }
    // Emitted last, after every rule has been applied.
    emit RoleApplied();
}

}  // namespace app
