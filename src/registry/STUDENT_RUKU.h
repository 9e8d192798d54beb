#pragma once

#include <QDialog>
#include <atomic>
#include <memory>

#include "registry/core/RegistryImport.h"

class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;

namespace registry {

// The registry import: four column numbers, a workbook, and the registry replaced by its rows.
// Reading and the replace run on a task behind a progress dialog that can cancel them; the
// dialog does not close while the task runs (a close request cancels it instead).
class STUDENT_RUKU : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        IDC_TOWN_COLUMN = 1002,
        IDC_VILLAGE_COLUMN = 1008,
        IDC_NAME_COLUMN = 1023,
        IDC_DOCUMENT_COLUMN = 1024,
        IDC_STATUS = 1025,
    };

    explicit STUDENT_RUKU(QWidget* parent = nullptr);
    ~STUDENT_RUKU() override;

    QLineEdit* ColumnEdit(int i) const;  // 0 town, 1 village, 2 name, 3 document
    QLabel* StatusText() const { return m_status; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    // The progress dialog of the running import, or nullptr.
    QProgressDialog* Progress() const { return m_progress; }
    bool IsImporting() const { return m_running; }

    // Statement size, lock wait and an observer for the replace (tests).
    void SetImportOptions(const ImportOptions& options) { m_testOptions = options; }

public slots:
    // Button 1 "确定".
    void OnImport();
    void reject() override;

signals:
    // The import has ended, however it ended.
    void ImportFinished(registry::ImportOutcome outcome);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void RequestCancel();
    void ShowProgress(const ImportProgress& progress);
    void Finish(const ImportResult& result);

    QLineEdit* m_edits[4] = {};
    QLabel* m_status = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressDialog* m_progress = nullptr;
    bool m_running = false;
    std::shared_ptr<std::atomic<bool>> m_cancelFlag;
    ImportOptions m_testOptions;
};

}  // namespace registry
