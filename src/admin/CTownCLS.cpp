/*
 * Shows and edits the login passwords of the units under the administrator in a three-column grid:
 * number, unit name and password. Construction builds the grid and starts a load on a task.
 * ShowLoaded fills the grid and keeps the loaded rows, which OnSave later diffs against the grid
 * through PlanChanges. OnGeneratePasswords works only on the grid. Saving opens a session,
 * previews the changes against the database, asks about vanished or conflicting units, then saves;
 * on commit the grid snapshot becomes the new baseline. SetBusy disables both buttons while a task
 * runs.
 */
#include "admin/CTownCLS.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <cstdlib>

#include "db/Session.h"
#include "db/UnitAccounts.h"
#include "grid/CGridCtrl.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"
#include "platform/UiThread.h"

namespace admin {

namespace {

// This is the height of the band above the grid that holds the note and the two buttons. The grid
// is placed below it here and in resizeEvent.
constexpr int kBandHeight = 100;
constexpr int kRowHeight = 25;
// The grid holds at least this many units, and always this many empty rows beyond the loaded
// ones, so that no loaded unit is out of sight (and lost by a save).
constexpr int kMinUnitRows = 99;
constexpr int kRoomToAdd = 20;
constexpr int kGenerateId = 1016;
constexpr int kSaveId = 1017;

}  // namespace

CTownCLS::CTownCLS(int role, std::function<QString()> townOf, QWidget* parent)
    : QDialog(parent), m_role(role), m_townOf(std::move(townOf)), m_numbers(SystemNumbers())
{
    if (role != 0 && role != 1)
        std::exit(0);
    setObjectName(QStringLiteral("CTownCLS"));
    setWindowTitle(QStringLiteral("用户管理"));
    resize(560, 620);

    m_note = new QLabel(QStringLiteral("随机生成密码只对空白单元格产生唯一密码,密码为身份识别标识不能重复。"),
                        this);
    m_note->setWordWrap(true);
    m_note->setGeometry(16, 10, 528, 36);
    m_generateButton = new QPushButton(QStringLiteral("随机生成密码"), this);
    m_generateButton->setObjectName(QStringLiteral("generateButton"));
    m_generateButton->setProperty("controlId", kGenerateId);
    m_generateButton->setAutoDefault(false);
    m_generateButton->setGeometry(16, 56, 130, 30);
    m_saveButton = new QPushButton(QStringLiteral("保存修改"), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setProperty("controlId", kSaveId);
    m_saveButton->setAutoDefault(false);
    m_saveButton->setGeometry(162, 56, 130, 30);
    connect(m_generateButton, &QPushButton::clicked, this, &CTownCLS::OnGeneratePasswords);
    connect(m_saveButton, &QPushButton::clicked, this, &CTownCLS::OnSave);

    CreateGrid();
    Load();
}

CTownCLS::~CTownCLS() = default;

void CTownCLS::CreateGrid()
{
    m_grid = new CGridCtrl(this);
    m_grid->setObjectName(QStringLiteral("accountGrid"));
    m_grid->setAccessibleName(QStringLiteral("用户账号"));
    m_grid->SetEditable(true);
    // One header row plus kMinUnitRows gives 100 rows, so rows 1 to 99 are unit rows before
    // anything loads.
    m_grid->SetRows(kMinUnitRows + 1);
    m_grid->SetColumns(3);
    m_grid->SetFixedRows(1);
    m_grid->SetFixedColumns(1);
    // Sets the height on each of the four default cells (fixed or not, by row and by column), so
    // rows of every kind start at kRowHeight.
    for (int fixedRow = 0; fixedRow < 2; ++fixedRow)
        for (int fixedCol = 0; fixedCol < 2; ++fixedCol)
            m_grid->DefaultCellFor(fixedRow != 0, fixedCol != 0)->SetHeight(kRowHeight);
    m_grid->SetColumnWidthAt(0, 50);
    m_grid->SetColumnWidthAt(1, 300);
    m_grid->SetColumnWidthAt(2, 170);
    m_grid->SetCellText(0, 1, QStringLiteral("单位名称"));
    m_grid->SetCellText(0, 2, QStringLiteral("密码"));
    NumberRows(0);
    m_grid->setGeometry(0, kBandHeight, width(), height() - kBandHeight);
}

void CTownCLS::NumberRows(int from)
{
    // Row 0 is the header: it gets the height but no number. Rows from `from` on are numbered with
    // their own index.
    for (int r = from; r < m_grid->Rows(); ++r) {
        m_grid->SetRowHeightAt(r, kRowHeight);
        if (r > 0)
            m_grid->SetCellText(r, 0, QString::number(r));
    }
}

void CTownCLS::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The guard covers a resize event that arrives before CreateGrid has made the grid.
    if (m_grid)
        m_grid->setGeometry(0, kBandHeight, width(), height() - kBandHeight);
}

AccountScope CTownCLS::Scope() const
{
    AccountScope scope;
    scope.schools = m_role == 1;
    // The township is read only for the school scope, and on each call, so it follows the main
    // window's current choice.
    if (scope.schools && m_townOf)
        scope.town = m_townOf();
    const db::UnitLogin login = db::CurrentUnitLogin();
    scope.unitAccounts = login.unitAccounts;
    scope.base = login.baseDatabase;
    return scope;
}

void CTownCLS::SetBusy(bool busy)
{
    m_busy = busy;
    m_generateButton->setEnabled(!busy);
    m_saveButton->setEnabled(!busy);
}

QList<AccountRow> CTownCLS::GridRows() const
{
    QList<AccountRow> rows;
    rows.reserve(m_grid->Rows());
    // Every row past the header is returned, empty ones included, so index i stands for grid row i
    // + 1; the generate and save code rely on that.
    for (int r = 1; r < m_grid->Rows(); ++r)
        rows.append({m_grid->CellText(r, 1), m_grid->CellText(r, 2)});
    return rows;
}

void CTownCLS::Load()
{
    const AccountScope scope = Scope();
    const db::ConnectionSettings settings = db::Settings();
    QPointer<CTownCLS> self(this);
    SetBusy(true);
    // The grid is disabled as well as the buttons, so nothing is typed into it before the load
    // overwrites it.
    m_grid->setEnabled(false);
    auto load = std::make_shared<AccountLoad>();
    auto opened = std::make_shared<bool>(false);
    platform::StartTask(
        [scope, settings, load, opened] {
            db::Session session(settings);
            if (!session.Open())
                return;
            *opened = true;
            *load = LoadAccounts(session, scope);
        },
        [self, load, opened] {
            if (!self)
                return;
            self->m_grid->setEnabled(true);
            self->SetBusy(false);
            // Without a session only the signal reports the failure, while a failed read also
            // shows a message. In both cases m_loaded stays false, so OnSave refuses to save a
            // grid that was never filled.
            if (!*opened) {
                emit self->LoadFinished(false);
                return;
            }
            if (!load->ok) {
                platform::Say(QStringLiteral("操作失败."));
                emit self->LoadFinished(false);
                return;
            }
            self->ShowLoaded(load->rows);
            emit self->LoadFinished(true);
        });
}

void CTownCLS::ShowLoaded(const QList<AccountRow>& rows)
{
    // With 150 loaded units, max(99, 170) = 170 unit rows and 171 grid rows, and NumberRows(100)
    // numbers the 71 new rows. With 50 units it gives 99 unit rows, the size CreateGrid already
    // set.
    const int unitRows = std::max(kMinUnitRows, static_cast<int>(rows.size()) + kRoomToAdd);
    const int before = m_grid->Rows();
    m_grid->SetRows(unitRows + 1);
    NumberRows(before);
    m_loadedNames.clear();
    // m_loadedRows is the baseline that PlanChanges diffs against; m_loadedNames is only read
    // through LoadedNames.
    m_loadedRows = rows;
    for (int i = 0; i < rows.size(); ++i) {
        m_grid->SetCellText(i + 1, 1, rows.at(i).name);
        m_grid->SetCellText(i + 1, 2, rows.at(i).password);
        m_loadedNames << rows.at(i).name;
    }
    m_loaded = true;
    m_grid->viewport()->update();
}

void CTownCLS::OnGeneratePasswords()
{
    if (m_busy)
        return;
    // StopEditing comes first so the rows are read after any cell edit has ended.
    m_grid->StopEditing();
    const QList<AccountRow> rows = GridRows();
    QStringList names;
    QStringList passwords;
    for (const AccountRow& row : rows) {
        names << row.name;
        passwords << row.password;
    }
    const bool schools = m_role == 1;
    const QString town = schools && m_townOf ? m_townOf() : QString();
    const QStringList filled = FillMissingPasswords(schools, town, names, passwords, m_numbers);
    // filled has one entry per grid row, so index i maps to grid row i + 1. Only cells that
    // received a new password are written.
    for (int i = 0; i < filled.size(); ++i)
        if (filled.at(i) != passwords.at(i))
            m_grid->SetCellText(i + 1, 2, filled.at(i));
    m_grid->viewport()->update();

    // Rows without a unit name go; the row numbers move with their rows.
    std::vector<int> unnamed;
    // The unnamed rows are collected as grid row numbers, in ascending order.
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).isEmpty())
            unnamed.push_back(i + 1);
    if (!unnamed.empty())
        m_grid->RemoveRows(std::move(unnamed));
    m_grid->viewport()->update();
}

void CTownCLS::OnSave()
{
    if (m_busy)
        return;
    m_grid->StopEditing();
    if (!m_loaded) {
        platform::Say(NotLoadedText());
        return;
    }
    const QList<AccountRow> rows = GridRows();
    // All three kinds of problem are shown together, and nothing is saved until every one of them
    // is cleared.
    const QString problems = RepeatedPasswordLines(rows) + RepeatedNameLines(rows) + MissingPasswordLines(rows);
    if (!problems.isEmpty()) {
        platform::Say(problems);
        return;
    }
    // Only what this administrator changed since the load is saved, each change checked
    // against what the database holds when the save runs.
    const QList<AccountChange> changes = PlanChanges(m_loadedRows, rows);

    const AccountScope scope = Scope();
    const db::ConnectionSettings settings = db::Settings();
    QPointer<CTownCLS> self(this);
    SetBusy(true);
    auto save = std::make_shared<AccountSave>();
    platform::StartTask(
        [scope, settings, changes, save] {
            db::Session session(settings);
            if (!session.Open())
                return;
            // The questions compare with the database as it is now, not as the dialog loaded it.
            const SavePreview preview = PreviewSave(session, scope, changes);
            if (!preview.ok) {
                save->messages << preview.error + QStringLiteral(",此次操作失败!");
                return;
            }
            // Declining either question ends the task before SaveAccounts runs, so this save
            // writes nothing.
            if (!preview.vanishing.isEmpty() &&
                !platform::Prompts().AskYesNo(ChangedUnitsCaption(), ChangedUnitsQuestion(preview.vanishing),
                                              platform::PromptIcon::Information))
                return;
            if (!preview.conflicts.isEmpty() &&
                !platform::Prompts().AskYesNo(ChangedUnitsCaption(), ConflictQuestion(preview.conflicts),
                                              platform::PromptIcon::Information))
                return;
            *save = SaveAccounts(session, scope, preview.due, preview.conflicts);
        },
        [self, save, rows] {
            // The outcome is told even when the dialog was closed meanwhile.
            for (const QString& message : save->messages)
                platform::Say(message);
            if (!self)
                return;
            self->SetBusy(false);
            // The baseline is rebuilt from the grid snapshot taken when the save started, keeping
            // only rows with both a name and a password.
            if (save->committed) {
                // The next save starts from what this one left.
                self->m_loadedRows.clear();
                self->m_loadedNames.clear();
                for (const AccountRow& row : rows)
                    if (!row.name.isEmpty() && !row.password.isEmpty()) {
                        self->m_loadedRows << row;
                        self->m_loadedNames << row.name;
                    }
            }
            emit self->SaveFinished(save->committed);
        });
}

}  // namespace admin
