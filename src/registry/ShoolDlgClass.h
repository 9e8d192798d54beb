#pragma once

#include <QDialog>
#include <atomic>
#include <memory>

#include "registry/core/RegistryCompare.h"

class CGridCtrl;
class QComboBox;
class QPushButton;

namespace registry {

// The registry comparison: students pasted into a grid (name, document number) are checked
// against the registry on a task. The registry is read once per dialog and indexed; the task
// works on a copy of the names and numbers and hands its results to the UI thread in batches,
// so the grid stays the UI thread's alone and the user may go on editing it.
class ShoolDlgClass : public QDialog {
    Q_OBJECT
public:
    enum ControlId { IDC_REGISTRY_NAME = 1019, IDC_COMPARE = 1016, IDC_STOP = 1022 };

    explicit ShoolDlgClass(QWidget* parent = nullptr);
    ~ShoolDlgClass() override;

    CGridCtrl* Grid() const { return m_grid; }
    QPushButton* CompareButton() const { return m_compare; }
    QPushButton* StopButton() const { return m_stop; }
    QComboBox* RegistryList() const { return m_registryList; }
    // A comparison's task is alive (it may already have been asked to stop).
    bool IsComparing() const { return m_taskAlive; }
    // How many times this dialog has read the registry from the server.
    int RegistryLoads() const { return m_loads; }

    // Batch pace and a per-row hook on the worker (tests).
    void SetCompareOptions(const CompareOptions& options) { m_options = options; }

public slots:
    // Button 1016 "建档立卡学生比较".
    void OnCompare();
    // Button 1022 "停止比较".
    void OnStop();
    void reject() override;

signals:
    void ComparisonFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateGrid();
    void ApplyResults(const std::vector<CompareResult>& results);

    CGridCtrl* m_grid = nullptr;
    QComboBox* m_registryList = nullptr;
    QPushButton* m_compare = nullptr;
    QPushButton* m_stop = nullptr;
    std::shared_ptr<const RegistryIndex> m_cache;
    std::shared_ptr<std::atomic<bool>> m_running;
    bool m_taskAlive = false;
    int m_loads = 0;
    CompareOptions m_options;
};

}  // namespace registry
