#pragma once

#include "platform/Prompter.h"

namespace platform {

// Real Qt dialogs. Called from a task, the dialog is shown on the UI thread and the task waits
// for the answer.
class QtPrompter : public Prompter {
public:
    void ShowMessage(const QString& caption, const QString& text, PromptIcon icon) override;
    bool AskYesNo(const QString& caption, const QString& text, PromptIcon icon) override;
    QString AskSaveFile(const FileRequest& request) override;
    QString AskOpenFile(const FileRequest& request) override;
    bool AskPrint(QPrinter& printer) override;
};

}  // namespace platform
