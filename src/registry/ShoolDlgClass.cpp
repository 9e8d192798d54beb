#include "registry/ShoolDlgClass.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>

#include "db/ConnectionSettings.h"
#include "db/Session.h"
#include "grid/CGridCtrl.h"
#include "gridstore/GridCellStore.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"
#include "platform/UiThread.h"

namespace registry {

namespace {

constexpr int kBandHeight = 90;
constexpr int kRowHeight = 25;

enum Column { kName = 1, kDocument = 2, kDocumentFound = 3, kNameFound = 4, kSameNames = 5, kAddresses = 6 };

QLabel* Static(QWidget* parent, const QString& text, QRect rect)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(rect);
    return label;
}

}  // namespace

ShoolDlgClass::ShoolDlgClass(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ShoolDlgClass"));
    setWindowTitle(QStringLiteral("建档立卡比对工具"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    m_running = std::make_shared<std::atomic<bool>>(false);

    Static(this, QStringLiteral("建档立卡库名:"), QRect(12, 14, 96, 26));
    m_registryList = new QComboBox(this);
    m_registryList->setObjectName(QStringLiteral("combo%1").arg(int(IDC_REGISTRY_NAME)));
    m_registryList->addItem(QStringLiteral("全县建档立卡扶贫库"));
    m_registryList->setCurrentIndex(0);
    m_registryList->setGeometry(110, 14, 190, 26);

    m_compare = new QPushButton(QStringLiteral("建档立卡学生比较"), this);
    m_compare->setObjectName(QStringLiteral("button%1").arg(int(IDC_COMPARE)));
    m_compare->setGeometry(320, 12, 150, 30);
    m_stop = new QPushButton(QStringLiteral("停止比较"), this);
    m_stop->setObjectName(QStringLiteral("button%1").arg(int(IDC_STOP)));
    m_stop->setGeometry(480, 12, 100, 30);
    Static(this, QStringLiteral("比较前将姓名和身份证号码粘贴到第1,2列"), QRect(12, 54, 300, 24));
    Static(this, QStringLiteral("比较过程时间较长，请耐心等待..."), QRect(320, 54, 300, 24));

    CreateGrid();
    connect(m_compare, &QPushButton::clicked, this, &ShoolDlgClass::OnCompare);
    connect(m_stop, &QPushButton::clicked, this, &ShoolDlgClass::OnStop);
    resize(1200, 700);
    setWindowState(windowState() | Qt::WindowMaximized);
}

ShoolDlgClass::~ShoolDlgClass() = default;

void ShoolDlgClass::CreateGrid()
{
    m_grid = new CGridCtrl(this);
    m_grid->setObjectName(QStringLiteral("compareGrid"));
    m_grid->SetEditable(true);
    m_grid->SetRows(3);
    m_grid->SetColumns(7);
    m_grid->SetFixedRows(1);
    m_grid->SetFixedColumns(1);
    for (int fixedRow = 0; fixedRow < 2; ++fixedRow)
        for (int fixedCol = 0; fixedCol < 2; ++fixedCol)
            m_grid->DefaultCellFor(fixedRow != 0, fixedCol != 0)->SetHeight(kRowHeight);
    for (int r = 0; r < m_grid->Rows(); ++r)
        m_grid->SetRowHeightAt(r, kRowHeight);
    const struct {
        int width;
        const char16_t* header;
    } columns[] = {{50, u""},         {100, u"姓名"},         {150, u"证件号码"},       {150, u"证件号码比对结果"},
                   {100, u"姓名比对结果"}, {100, u"相同姓名个数"}, {600, u"同姓名地址汇总"}};
    for (int c = 0; c < 7; ++c) {
        m_grid->SetColumnWidthAt(c, columns[c].width);
        m_grid->SetCellText(0, c, QString::fromUtf16(columns[c].header));
    }
}

void ShoolDlgClass::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_grid->setGeometry(0, kBandHeight, width(), std::max(0, height() - kBandHeight));
}

void ShoolDlgClass::OnCompare()
{
    if (m_taskAlive)
        return;
    m_compare->setEnabled(false);

    // Rows without a name are dropped first, whatever else they hold.
    std::vector<int> nameless;
    for (int r = m_grid->Rows() - 1; r >= 1; --r) {
        if (m_grid->CellText(r, kName).isEmpty())
            nameless.push_back(r);
    }
    if (!nameless.empty()) {
        m_grid->RemoveRows(std::move(nameless));
        // Numbered rows stay numbered in order, as after the grid's own row deletion.
        for (int r = 1; r < m_grid->Rows(); ++r) {
            if (!m_grid->CellText(r, 0).isEmpty())
                m_grid->SetCellText(r, 0, QString::number(r));
        }
        m_grid->viewport()->update();
    }

    // The task copies the texts from a snapshot; each row is tagged so that its results find it
    // again even after the user sorted, added or deleted rows meanwhile.
    for (int r = 1; r < m_grid->Rows(); ++r) {
        if (CGridCellBase* cell = m_grid->CellAt(r, 0))
            cell->SetData(r);
    }

    m_running->store(true);
    m_taskAlive = true;
    auto running = m_running;
    auto cache = m_cache;
    auto loaded = std::make_shared<std::shared_ptr<const RegistryIndex>>();
    const db::ConnectionSettings settings = db::Settings();
    const CompareOptions options = m_options;
    platform::StartTask(
        [this, running, cache, loaded, settings, options, snapshot = m_grid->TextSnapshot()] {
            std::vector<CompareRow> rows;
            rows.reserve(size_t(std::max(0, snapshot.Rows() - 1)));
            for (int r = 1; r < snapshot.Rows(); ++r)
                rows.push_back({r, snapshot.Text(r, kName), snapshot.Text(r, kDocument)});
            std::shared_ptr<const RegistryIndex> index = cache;
            if (!index) {
                db::Session session(settings);
                if (!session.Open())
                    return;  // nothing compared
                const RegistryLoad load = LoadRegistry(session);
                if (load.ok)
                    *loaded = index = load.index;
                else
                    platform::Say(load.error);
            }
            static const RegistryIndex empty;
            CompareRows(index ? *index : empty, rows, *running,
                        [this](std::vector<CompareResult>&& batch) {
                            platform::RunOnUiThread([this, &batch] { ApplyResults(batch); });
                        },
                        options);
        },
        [this, running, loaded] {
            if (*loaded) {
                m_cache = *loaded;
                ++m_loads;
            }
            running->store(false);
            m_taskAlive = false;
            platform::Say(QStringLiteral("比较完成."));
            m_compare->setEnabled(true);
            emit ComparisonFinished();
        });
}

void ShoolDlgClass::ApplyResults(const std::vector<CompareResult>& results)
{
    // Rows usually stay where they were; the whole grid is searched only when one has moved.
    QHash<intptr_t, int> moved;
    bool scanned = false;
    auto rowOf = [&](intptr_t tag) {
        const int at = int(tag);
        if (at >= 1 && at < m_grid->Rows()) {
            if (CGridCellBase* cell = m_grid->CellAt(at, 0); cell && cell->GetData() == tag)
                return at;
        }
        if (!scanned) {
            for (int r = 1; r < m_grid->Rows(); ++r) {
                if (CGridCellBase* cell = m_grid->CellAt(r, 0); cell && cell->GetData() != 0)
                    moved.insert(cell->GetData(), r);
            }
            scanned = true;
        }
        return moved.value(tag, -1);
    };
    const QString yes = QStringLiteral("有");
    // Only rows in view are painted now, once per batch; the others when they are scrolled to.
    // A row of a common name carries thousands of characters of addresses.
    const CellBlock visible = m_grid->VisibleNonFixedBlock();
    bool inView = false;
    for (const CompareResult& result : results) {
        const int r = rowOf(result.tag);
        if (r < 0)
            continue;  // deleted meanwhile
        inView = inView || (r >= visible.minRow && r <= visible.maxRow);
        // Both marks are rewritten: one left from an earlier comparison of an edited row would
        // show a student as registered who is not.
        m_grid->SetCellText(r, kDocumentFound, result.match.documentFound ? yes : QString());
        m_grid->SetCellText(r, kNameFound, result.match.sameNameCount > 0 ? yes : QString());
        m_grid->SetCellText(r, kSameNames, QString::number(result.match.sameNameCount));
        m_grid->SetCellText(r, kAddresses, result.match.addresses);
    }
    if (inView)
        m_grid->viewport()->update();
}

void ShoolDlgClass::OnStop()
{
    // The task finishes the row it is on; the compare button returns when it has ended, so
    // that two comparisons never write into the grid at once.
    m_running->store(false);
}

void ShoolDlgClass::reject()
{
    if (m_taskAlive) {
        m_running->store(false);
        return;
    }
    QDialog::reject();
}

void ShoolDlgClass::closeEvent(QCloseEvent* event)
{
    if (m_taskAlive) {
        m_running->store(false);
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace registry
