#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

#include "platform/Prompter.h"

namespace platform {

// One prompt as it was shown.
struct ShownPrompt {
    enum Kind { Message, Question, SaveFile, OpenFile, Print };
    Kind kind;
    QString caption;
    QString text;  // the message, the file dialog's proposed name, or the print job's name
    PromptIcon icon = PromptIcon::None;
};

// Answers prompts from a script and records every one of them, for tests. Yes/No questions
// and file dialogs take the next scripted answer (a save dialog adds its default suffix to a
// name without one, as the real one does); when none is left a question answers No,
// a file dialog is cancelled and a print dialog is cancelled. Thread-safe.
class ScriptedPrompter : public Prompter {
public:
    ScriptedPrompter();
    ~ScriptedPrompter() override;  // restores the previous prompter

    void AnswerYes(int times = 1);
    void AnswerNo(int times = 1);
    // Runs `action` when the next question comes, then answers `yes` (e.g. to restart a server).
    void AnswerWith(std::function<bool()> action);
    void ChooseFile(const QString& path);  // next file dialog answers this (empty: cancel)
    void AcceptPrint(bool accept);
    // The next print dialog is accepted with the printer turned into a PDF file at `path`;
    // `fromPage` to `toPage` (0, 0: all pages) and `copies` chosen in it.
    void PrintToPdf(const QString& path, int fromPage = 0, int toPage = 0, int copies = 1);
    // The next print dialog turns the printer into a PDF file at `path`, then is cancelled.
    void CancelPrintSetToPdf(const QString& path);

    QList<ShownPrompt> Shown() const;
    QStringList Texts() const;  // the texts of all prompts, in order
    int Count() const;
    void Clear();

    void ShowMessage(const QString& caption, const QString& text, PromptIcon icon) override;
    bool AskYesNo(const QString& caption, const QString& text, PromptIcon icon) override;
    QString AskSaveFile(const FileRequest& request) override;
    QString AskOpenFile(const FileRequest& request) override;
    bool AskPrint(QPrinter& printer) override;

private:
    QString NextFile();

    mutable QMutex m_mutex;
    std::deque<std::function<bool()>> m_answers;
    std::deque<QString> m_files;
    struct PrintAnswer {
        bool accept;
        QString pdf;
        int fromPage = 0;
        int toPage = 0;
        int copies = 1;
    };
    std::deque<PrintAnswer> m_printAnswers;
    QList<ShownPrompt> m_shown;
    Prompter* m_previous = nullptr;
};

}  // namespace platform
