#pragma once

#include "platform/Prompter.h"

namespace app {

// Real Qt dialogs. Called from a task, the dialog is shown on the UI thread and the task waits
// for the answer.
// Installed by the application at start-up (platform::SetPrompts).
class QtPrompter : public platform::Prompter {
public:
    void ShowMessage(const QString& caption, const QString& text, platform::PromptIcon icon) override;
    bool AskYesNo(const QString& caption, const QString& text, platform::PromptIcon icon) override;
    QString AskSaveFile(const platform::FileRequest& request) override;
    QString AskOpenFile(const platform::FileRequest& request) override;
    bool AskPrint(QPrinter& printer) override;
    bool AskPrintPreview(QPrinter& printer, platform::PrintDocument& document) override;
};

}  // namespace app
