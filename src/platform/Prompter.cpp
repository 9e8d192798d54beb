#include "platform/Prompter.h"

#include <QLoggingCategory>
#include <QMutex>
#include <atomic>

namespace platform {

Prompter::~Prompter() = default;

PrintDocument::~PrintDocument() = default;

bool Prompter::AskPrintPreview(QPrinter& printer, PrintDocument& document)
{
    // The default has no preview of its own: a cancelled print dialog returns false before the
    // document prints anything.
    if (!AskPrint(printer))
        return false;
    return document.Print(printer);
}

namespace {

Q_LOGGING_CATEGORY(lcPrompts, "tarnwell.prompts")

// Stands in before the application has installed its dialogs: nothing is shown and nothing is
// agreed to, so no work goes ahead on a question that nobody saw.
class UnattendedPrompter : public Prompter {
public:
    void ShowMessage(const QString& caption, const QString& text, PromptIcon) override
    {
        qCWarning(lcPrompts).noquote() << caption << text;
    }
    bool AskYesNo(const QString& caption, const QString& text, PromptIcon) override
    {
        qCWarning(lcPrompts).noquote() << caption << text << "(answered No)";
        return false;
    }
    QString AskSaveFile(const FileRequest&) override { return {}; }
    QString AskOpenFile(const FileRequest&) override { return {}; }
    bool AskPrint(QPrinter&) override { return false; }
};

std::atomic<Prompter*> g_installed{nullptr};

QMutex g_captionMutex;
QString g_caption;

}  // namespace

Prompter& Prompts()
{
    Prompter* p = g_installed.load();
    if (p)
        return *p;
    // Built on first use, so a program that installs its dialogs first never constructs it.
    static UnattendedPrompter unattended;
    return unattended;
}

Prompter* SetPrompts(Prompter* prompter)
{
    // The previous prompter is returned so a caller, such as a test, can put it back afterwards.
    return g_installed.exchange(prompter);
}

void SetMessageCaption(const QString& caption)
{
    QMutexLocker lock(&g_captionMutex);
    g_caption = caption;
}

QString MessageCaption()
{
    QMutexLocker lock(&g_captionMutex);
    return g_caption;
}

void Say(const QString& text)
{
    // The caption is read under its lock on every call, so a later SetMessageCaption applies to
    // the next message.
    Prompts().ShowMessage(MessageCaption(), text, PromptIcon::None);
}

}  // namespace platform
