/*
 * Answers the prompter's requests with real Qt dialogs: message boxes with localized button texts,
 * save and open file dialogs, the printer dialog and the print preview. Each method runs its modal
 * dialog inside RunOnUiThread and captures its result variable by reference. It reads that value
 * only after RunOnUiThread returns, so the lambda must have finished by then. Dialogs are parented
 * to whichever application window is active at that moment.
 */
#include "app/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QPrintDialog>
#include <QPrinter>

#include "app/PrintPreviewDlg.h"
#include "platform/UiThread.h"

namespace app {

using platform::FileRequest;
using platform::PromptIcon;
using platform::RunOnUiThread;

namespace {

// PromptIcon::None, and any value not listed, ends as NoIcon.
QMessageBox::Icon ToQtIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::Warning: return QMessageBox::Warning;
    case PromptIcon::Critical: return QMessageBox::Critical;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QWidget* DialogParent()
{
    // This is null when no application window is active, and the dialog is then top-level.
    return QApplication::activeWindow();
}

}  // namespace

void QtPrompter::ShowMessage(const QString& caption, const QString& text, PromptIcon icon)
{
    RunOnUiThread([&] {
        QMessageBox box(ToQtIcon(icon), caption, text, QMessageBox::Ok, DialogParent());
        // The standard button is relabelled after construction so it shows the localized text
        // instead of Qt's default.
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.exec();
    });
}

bool QtPrompter::AskYesNo(const QString& caption, const QString& text, PromptIcon icon)
{
    bool yes = false;
    RunOnUiThread([&] {
        QMessageBox box(ToQtIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No,
                        DialogParent());
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
        yes = box.exec() == QMessageBox::Yes;
    });
    return yes;
}

QString QtPrompter::AskSaveFile(const FileRequest& request)
{
    QString path;
    RunOnUiThread([&] {
        QFileDialog dialog(DialogParent(), request.caption, request.proposedName, request.filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // With no suffix in the request, the name is kept exactly as typed.
        if (!request.defaultSuffix.isEmpty())
            dialog.setDefaultSuffix(request.defaultSuffix);
        // A cancelled dialog, or one with no selected file, leaves the path empty, and the method
        // returns an empty string.
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    });
    return path;
}

QString QtPrompter::AskOpenFile(const FileRequest& request)
{
    QString path;
    RunOnUiThread([&] {
        QFileDialog dialog(DialogParent(), request.caption, request.proposedName, request.filter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    });
    return path;
}

bool QtPrompter::AskPrint(QPrinter& printer)
{
    bool ok = false;
    RunOnUiThread([&] {
        QPrintDialog dialog(&printer, DialogParent());
        ok = dialog.exec() == QDialog::Accepted;
    });
    return ok;
}

bool QtPrompter::AskPrintPreview(QPrinter& printer, platform::PrintDocument& document)
{
    bool ok = false;
    RunOnUiThread([&] {
        PrintPreviewDlg dialog(printer, document, DialogParent());
        // The preview opens maximized. It returns true only when its own print button printed
        // successfully and accepted the dialog.
        dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
        // The preview's print button asks for the printer and prints, then accepts.
        ok = dialog.exec() == QDialog::Accepted;
    });
    return ok;
}

}  // namespace app
