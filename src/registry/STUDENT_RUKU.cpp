/*
 * Builds the registry import dialog and runs one import at a time. OnImport parses the four column
 * numbers, asks for a workbook, shows a window-modal progress dialog and starts a task that opens
 * a session and the workbook and calls ImportRegistry. The task's progress callback throttles
 * reports and queues ShowProgress onto the dialog's thread, and the second callback given to
 * StartTask calls Finish. m_running, m_cancelFlag and m_progress are the state these share. While
 * a task runs, the Cancel button, the progress dialog's cancel and a window close only set the
 * cancel flag.
 */
#include "registry/STUDENT_RUKU.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "db/ConnectionSettings.h"
#include "db/Session.h"
#include "office/ExcelWorkbook.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"

namespace registry {

namespace {

// Progress is shown at this pace at most: posting every row would flood the UI thread.
constexpr int kProgressMilliseconds = 50;

QString ReadingText(const QString& document, int row)
{
    return QStringLiteral("正在读取:%1 第%2行").arg(document).arg(row);
}

}  // namespace

STUDENT_RUKU::STUDENT_RUKU(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("STUDENT_RUKU"));
    setWindowTitle(QString());

    auto* fields = new QGridLayout;
    // The index order matches m_edits, ImportColumnCaptions and ParseImportColumns: 0 town, 1
    // village, 2 name, 3 document. The ids give object names such as "edit1002".
    const int ids[4] = {IDC_TOWN_COLUMN, IDC_VILLAGE_COLUMN, IDC_NAME_COLUMN, IDC_DOCUMENT_COLUMN};
    for (int i = 0; i < 4; ++i) {
        auto* caption = new QLabel(ImportColumnCaptions().at(i) + QStringLiteral("\n(数字)"), this);
        caption->setAlignment(Qt::AlignCenter);
        m_edits[i] = new QLineEdit(this);
        m_edits[i]->setObjectName(QStringLiteral("edit%1").arg(ids[i]));
        m_edits[i]->setAccessibleName(ImportColumnCaptions().at(i));
        m_edits[i]->setAlignment(Qt::AlignCenter);
        m_edits[i]->setFixedWidth(90);
        fields->addWidget(caption, 0, i, Qt::AlignHCenter);
        fields->addWidget(m_edits[i], 1, i, Qt::AlignHCenter);
    }

    auto* note = new QLabel(QStringLiteral("程序默认从EXCEL第一个表第三行读取数据"), this);
    m_status = new QLabel(QStringLiteral("设置好字段列号，点确定."), this);
    m_status->setObjectName(QStringLiteral("status%1").arg(int(IDC_STATUS)));
    m_status->setMinimumWidth(380);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("button1"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("button2"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addSpacing(8);
    layout->addWidget(note);
    layout->addWidget(m_status);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &STUDENT_RUKU::OnImport);
    connect(m_cancel, &QPushButton::clicked, this, &STUDENT_RUKU::reject);
}

STUDENT_RUKU::~STUDENT_RUKU() = default;

QLineEdit* STUDENT_RUKU::ColumnEdit(int i) const
{
    // An index outside 0..3 gives nullptr instead of reading past the four-element array.
    return i >= 0 && i < 4 ? m_edits[i] : nullptr;
}

void STUDENT_RUKU::OnImport()
{
    // A second call while a task runs is ignored, including a direct call to the slot after m_ok
    // has been disabled.
    if (m_running)
        return;
    QStringList typed;
    for (QLineEdit* edit : m_edits)
        typed << edit->text();
    // Nothing else happens until all four entries parse. For example, "0" in the name field
    // reports that the name column must be an integer above 0.
    const ColumnParse parse = ParseImportColumns(typed);
    if (!parse.ok) {
        platform::Say(parse.error);
        return;
    }
    platform::FileRequest request;
    request.caption = QStringLiteral("打开");
    request.filter = QStringLiteral("Excel File(*.xlsx *.xls)");
    const QString path = platform::Prompts().AskOpenFile(request);
    // An empty path means the file prompt was dismissed, so the dialog stays idle.
    if (path.isEmpty())
        return;
    setWindowTitle(path);

    m_running = true;
    m_ok->setEnabled(false);
    // Each run gets its own flag, which the task's lambdas hold by shared_ptr.
    m_cancelFlag = std::make_shared<std::atomic<bool>>(false);
    m_progress = new QProgressDialog(this);
    m_progress->setObjectName(QStringLiteral("importProgress"));
    m_progress->setWindowTitle(QStringLiteral("建档立卡入库"));
    m_progress->setLabelText(QStringLiteral("正在打开:%1").arg(path));
    m_progress->setCancelButtonText(QStringLiteral("取消"));
    // A 0..0 range shows a busy bar until the first ShowProgress sets a real range.
    m_progress->setRange(0, 0);
    // Without these, reaching the maximum at the last row would reset or hide the dialog before
    // Finish removes it.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(0);
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumWidth(420);
    auto cancelFlag = m_cancelFlag;
    connect(m_progress, &QProgressDialog::canceled, this, &STUDENT_RUKU::RequestCancel);
    m_progress->show();

    ImportOptions options = m_testOptions;
    // ImportRegistry polls this before each row and once more before the swap.
    options.cancelled = [cancelFlag] { return cancelFlag->load(); };
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // This runs on the task. A report within 50 ms of the last one is dropped unless it is the
    // last row, so the final row always shows. For example, 2 s of reading gives about 40 updates.
    options.progress = [this, clock](const ImportProgress& progress) {
        if (clock->elapsed() < kProgressMilliseconds && progress.row != progress.lastRow)
            return;
        clock->restart();
        // The report is copied into a queued call, and `this` is the context, so ShowProgress runs
        // on the dialog's thread.
        QMetaObject::invokeMethod(this, [this, progress] { ShowProgress(progress); }, Qt::QueuedConnection);
    };
    const db::ConnectionSettings settings = db::Settings();
    const ImportColumns columns = parse.columns;
    // The task fills this and the completion callback reads it, so both lambdas share it.
    auto result = std::make_shared<ImportResult>();
    platform::StartTask(
        [settings, path, columns, options, result, cancelFlag] {
            db::Session session(settings);
            // A server that cannot be reached has had its retry question; nothing more is said.
            if (!session.Open())
                return;
            office::ExcelWorkbook workbook;
            // The error is kept for Finish to show.
            if (!workbook.OpenWorkbook(path)) {
                result->error = workbook.ErrorText();
                return;
            }
            // A cancel made while the workbook was opening stops before ImportRegistry creates any
            // table.
            if (cancelFlag->load()) {
                result->outcome = ImportOutcome::Cancelled;
                return;
            }
            *result = ImportRegistry(session, workbook, columns, options);
            workbook.QuitExcel();
        },
        [this, result] { Finish(*result); });
}

void STUDENT_RUKU::ShowProgress(const ImportProgress& progress)
{
    // A queued report can arrive after Finish. The m_running check drops it.
    if (!m_running)
        return;
    const QString text = ReadingText(progress.document, progress.row);
    m_status->setText(text);
    // Once cancel is requested, the "cancelling" label is not overwritten by row text.
    if (m_progress && !m_cancelFlag->load()) {
        // A modal progress dialog serves events inside setValue, where the task may end and
        // Finish() delete the dialog: setValue comes last.
        m_progress->setLabelText(text);
        // Both bounds count data rows from kFirstDataRow. If lastRow is 102 and kFirstDataRow is
        // 3, the range is 0..100 and row 3 shows 1.
        m_progress->setRange(0, progress.lastRow - kFirstDataRow + 1);
        m_progress->setValue(progress.row - kFirstDataRow + 1);
    }
}

void STUDENT_RUKU::Finish(const ImportResult& result)
{
    // This is cleared first so that later reports, reject and close no longer treat the dialog as
    // busy.
    m_running = false;
    if (m_progress) {
        m_progress->hide();
        m_progress->deleteLater();
        // The pointer is nulled so that ShowProgress and RequestCancel skip the dialog that is
        // being deleted.
        m_progress = nullptr;
    }
    m_ok->setEnabled(true);
    switch (result.outcome) {
    case ImportOutcome::Imported:
        m_status->setText(QStringLiteral("成功提交:%1条数据,请核对.").arg(result.inserted));
        break;
    case ImportOutcome::Cancelled:
        m_status->setText(QStringLiteral("已取消入库,建档立卡库未改动."));
        break;
    // Unknown means the connection was lost at the swap and the server could not say whether it
    // happened, so the message asks for a check.
    case ImportOutcome::Unknown:
        m_status->setText(QStringLiteral("连接中断,无法确认建档立卡库是否已更新,请核对后再入库."));
        if (!result.error.isEmpty())
            platform::Say(result.error);
        break;
    case ImportOutcome::Refused:
    case ImportOutcome::Failed:
        m_status->setText(QStringLiteral("入库未完成,建档立卡库未改动."));
        if (!result.error.isEmpty())
            platform::Say(result.error);
        break;
    }
    // This is emitted for every outcome, after the buttons and status are restored.
    emit ImportFinished(result.outcome);
}

void STUDENT_RUKU::RequestCancel()
{
    if (!m_running)
        return;
    // This only sets the flag. The task sees it at its next row or before the swap, and Finish
    // still ends the run.
    m_cancelFlag->store(true);
    if (m_progress) {
        m_progress->setLabelText(QStringLiteral("正在取消,建档立卡库保持不变..."));
        // QProgressDialog hides itself when cancelled, so show brings it back with the cancelling
        // text until Finish.
        m_progress->show();
    }
}

void STUDENT_RUKU::reject()
{
    // The task reports into this dialog: it stays until the task has ended.
    if (m_running) {
        RequestCancel();
        return;
    }
    QDialog::reject();
}

void STUDENT_RUKU::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        // The close is refused while the task runs, and reject turns it into a cancel request.
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace registry
