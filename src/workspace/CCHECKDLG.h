#pragma once

#include <QDialog>
#include <QString>

#include "workspace/core/ReportLog.h"

class QPlainTextEdit;

namespace workspace {

// The report log window: a read-only, blue, line-by-line log of what a report did. Made once
// by the main window and only shown and hidden afterwards; lines pile up until the user closes
// it with Esc or the close box, which empties it. Enter hides it and keeps the lines.
class CCHECKDLG : public QDialog, public ReportLog {
    Q_OBJECT
public:
    explicit CCHECKDLG(QWidget* parent = nullptr);

    // Safe from any thread: a task's lines are written on the UI thread, one call at a time, in
    // the order of the calls.
    void AppendReportLine(const QString& message) override;
    void ClearReportLog() override;

    // The log's whole text (lines end in CR LF) and its lines without the line ends.
    QString Text() const;
    QStringList Lines() const;
    QPlainTextEdit* Edit() const { return m_edit; }

    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPlainTextEdit* m_edit = nullptr;
    QString m_text;
};

}  // namespace workspace
