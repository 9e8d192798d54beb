#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace notice {

// The notice: every user reads it, the county administrator (role 0) also edits and saves it.
// Users other than the county administrator read the database once per run and are shown
// the kept text afterwards. Reading and saving run on tasks; the text stays read-only until
// the read has ended, so nothing typed is overwritten by it, and when the read fails it stays
// read-only with saving off. A save keeps the stored line ends.
class CNOTEPADDLG : public QDialog {
    Q_OBJECT
public:
    enum ControlId { IDC_TEXT = 1002, IDC_SAVE = 1042 };

    explicit CNOTEPADDLG(int role, QWidget* parent = nullptr);

    QPlainTextEdit* TextBox() const { return m_text; }
    QPushButton* SaveButton() const { return m_save; }
    bool Busy() const { return m_busy; }

    // The 16-point 宋体, or a CJK face the machine has in its place.
    static QFont NoticeFont();

signals:
    // A task of the dialog has ended and its outcome is shown.
    void TaskFinished();

public slots:
    void OnSave();
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    void Load();
    void SetBusy(bool busy);

    int m_role;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_save = nullptr;
    bool m_busy = false;
    // Saving replaces the notice: only once the notice has been read, so it was seen first.
    bool m_read = false;
    QString m_storedText;  // as read, line ends included
    QString m_shownText;   // the box's text right after the read
    bool m_saving = false;
    bool m_closed = false;  // closed by the user: a read that comes back later is dropped
};

}  // namespace notice
