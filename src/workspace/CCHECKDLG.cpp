/*
 * Shows the report log in a modeless dialog and keeps a copy of its text with CR LF line ends.
 * Appending and clearing both run through RunOnUiThread and change the copy and the edit together;
 * Text and Lines read only the copy. Esc or the close box empties the log, while Enter only hides
 * it.
 */
#include "workspace/CCHECKDLG.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/UiThread.h"

namespace workspace {

namespace {

constexpr int kLogEditId = 1008;

}  // namespace

CCHECKDLG::CCHECKDLG(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CCHECKDLG"));
    setWindowTitle(QStringLiteral("上报提示框"));
    setModal(false);
    // 225 × 97 dialog units in the dialog font.
    resize(338, 158);
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("reportLog"));
    m_edit->setProperty("controlId", kLogEditId);
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setFrameShape(QFrame::NoFrame);
    // Blue text on a transparent base, so the log reads on the dialog's own background.
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Text, QColor(0, 0, 255));
    palette.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->addWidget(m_edit);
}

void CCHECKDLG::AppendReportLine(const QString& message)
{
    const QString entry = ReportLogEntry(message);
    platform::RunOnUiThread([this, &entry] {
        m_text += entry;
        QString shown = entry;
        // The copy keeps CR LF so that Lines can split on it; the edit is given plain LF line
        // breaks.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_edit->moveCursor(QTextCursor::End);
        m_edit->insertPlainText(shown);
        // Keep the end of the log in view.
        m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
    });
}

void CCHECKDLG::ClearReportLog()
{
    platform::RunOnUiThread([this] {
        m_text.clear();
        m_edit->clear();
    });
}

QString CCHECKDLG::Text() const
{
    return m_text;
}

QStringList CCHECKDLG::Lines() const
{
    // A log ending in CR LF leaves an empty last piece, which is dropped: "a\r\nb\r\n" gives "a"
    // and "b".
    QStringList lines = m_text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void CCHECKDLG::accept()
{
    hide();
    setResult(QDialog::Accepted);
}

void CCHECKDLG::reject()
{
    // The log is cleared before the dialog hides, so the next showing starts empty.
    ClearReportLog();
    hide();
    setResult(QDialog::Rejected);
}

void CCHECKDLG::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter are handled here instead of by QDialog: they hide the dialog and keep the
    // log.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace workspace
