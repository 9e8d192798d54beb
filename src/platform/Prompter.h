#pragma once

#include <QString>

class QPrinter;

namespace platform {

enum class PromptIcon { None, Information, Warning, Critical, Question };

// What a file dialog is asked for. `filter` uses Qt's syntax ("Excel 文件 (*.xlsx)").
struct FileRequest {
    QString caption;
    QString filter;
    QString proposedName;   // file name or path offered to the user
    QString defaultSuffix;  // appended when the user types a name without one
};

// Every message box, question, file dialog and print dialog of the program goes through this
// interface, so that tests can answer them from a script and read the texts that were shown.
// Implementations may be called from any thread.
class Prompter {
public:
    virtual ~Prompter();

    // A box with an OK button.
    virtual void ShowMessage(const QString& caption, const QString& text, PromptIcon icon) = 0;
    // A Yes/No box; true only for Yes.
    virtual bool AskYesNo(const QString& caption, const QString& text, PromptIcon icon) = 0;
    // The chosen path, or an empty text when the user cancelled. A save dialog asks before
    // replacing an existing file.
    virtual QString AskSaveFile(const FileRequest& request) = 0;
    virtual QString AskOpenFile(const FileRequest& request) = 0;
    // Lets the user set up `printer`; false when cancelled.
    virtual bool AskPrint(QPrinter& printer) = 0;
};

// The process-wide prompter. The application installs the real dialogs at start-up and tests
// a scripted one; until then a prompter that shows nothing, writes the texts to the log and
// answers No (or Cancel) stands in.
Prompter& Prompts();
// Installs `prompter` (not owned) and returns the previous one; nullptr restores the stand-in.
Prompter* SetPrompts(Prompter* prompter);

// The caption of the program's plain messages, set once at start-up.
void SetMessageCaption(const QString& caption);
QString MessageCaption();
// A plain message: MessageCaption() as its caption, no icon, an OK button.
void Say(const QString& text);

}  // namespace platform
