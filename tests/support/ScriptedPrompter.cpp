/*
 * Installs a scripted prompter for tests and answers each prompt from queues the test filled
 * beforehand. The constructor makes this object the current prompter through SetPrompts and keeps
 * the one it replaced; the destructor puts that one back, so nested instances restore correctly
 * only when destroyed in reverse order. AnswerYes, AnswerNo, AnswerWith, ChooseFile and the print
 * calls append to three first-in-first-out queues under one mutex. Each Ask call first records
 * what was shown in m_shown, then takes the front of its queue, falling back to No, an empty path
 * or a rejected print dialog when that queue is empty.
 */
#include "support/ScriptedPrompter.h"

#include <QFileInfo>
#include <QPrinter>

namespace platform {

ScriptedPrompter::ScriptedPrompter()
{
    // SetPrompts hands back the prompter it replaced; keeping it here is what lets the destructor
    // restore it.
    m_previous = SetPrompts(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    SetPrompts(m_previous);
}

void ScriptedPrompter::AnswerYes(int times)
{
    QMutexLocker lock(&m_mutex);
    // Each call appends, so AnswerYes(2) followed by AnswerNo() answers the next three questions
    // yes, yes, no.
    for (int i = 0; i < times; ++i)
        m_answers.push_back([] { return true; });
}

void ScriptedPrompter::AnswerNo(int times)
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < times; ++i)
        m_answers.push_back([] { return false; });
}

void ScriptedPrompter::AnswerWith(std::function<bool()> action)
{
    QMutexLocker lock(&m_mutex);
    m_answers.push_back(std::move(action));
}

void ScriptedPrompter::ChooseFile(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_files.push_back(path);
}

void ScriptedPrompter::PrintToPdf(const QString& path, int fromPage, int toPage, int copies)
{
    QMutexLocker lock(&m_mutex);
    m_printAnswers.push_back({true, path, fromPage, toPage, copies});
}

void ScriptedPrompter::CancelPrintSetToPdf(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    // accept is false, but AskPrint still applies the PDF path, so the printer is already
    // redirected when the dialog reports cancel.
    m_printAnswers.push_back({false, path, 0, 0, 1});
}

void ScriptedPrompter::AcceptPrint(bool accept)
{
    QMutexLocker lock(&m_mutex);
    // With an empty pdf and fromPage 0, AskPrint leaves the output format and the page range alone
    // and only sets the copy count to 1.
    m_printAnswers.push_back({accept, QString(), 0, 0, 1});
}

QList<ShownPrompt> ScriptedPrompter::Shown() const
{
    QMutexLocker lock(&m_mutex);
    return m_shown;
}

QStringList ScriptedPrompter::Texts() const
{
    QMutexLocker lock(&m_mutex);
    QStringList texts;
    for (const ShownPrompt& p : m_shown)
        texts << p.text;
    return texts;
}

int ScriptedPrompter::Count() const
{
    QMutexLocker lock(&m_mutex);
    return m_shown.size();
}

void ScriptedPrompter::Clear()
{
    QMutexLocker lock(&m_mutex);
    m_shown.clear();
}

void ScriptedPrompter::ShowMessage(const QString& caption, const QString& text, PromptIcon icon)
{
    QMutexLocker lock(&m_mutex);
    // A message needs no answer, so only the record is kept.
    m_shown.append({ShownPrompt::Message, caption, text, icon});
}

bool ScriptedPrompter::AskYesNo(const QString& caption, const QString& text, PromptIcon icon)
{
    std::function<bool()> answer;
    {
        QMutexLocker lock(&m_mutex);
        // The question is recorded even when no answer is queued, so Texts also lists questions
        // that fell back to No.
        m_shown.append({ShownPrompt::Question, caption, text, icon});
        if (m_answers.empty())
            return false;
        // The action is moved out so the lock can be released before it runs: an action that shows
        // another prompt would otherwise block on this non-recursive mutex.
        answer = std::move(m_answers.front());
        m_answers.pop_front();
    }
    return answer();  // outside the lock: the action may take time
}

// NextFile takes no lock of its own; both of its callers already hold m_mutex.
QString ScriptedPrompter::NextFile()
{
    if (m_files.empty())
        return {};
    QString path = m_files.front();
    m_files.pop_front();
    return path;
}

QString ScriptedPrompter::AskSaveFile(const FileRequest& request)
{
    QMutexLocker lock(&m_mutex);
    m_shown.append({ShownPrompt::SaveFile, request.caption, request.proposedName, PromptIcon::None});
    // An empty path (cancel) stays empty. Otherwise, with defaultSuffix xlsx, a scripted /d/list
    // becomes /d/list.xlsx, while /d/list.csv is kept because it already has a suffix.
    QString path = NextFile();
    // As the real dialog does with a name typed without a suffix.
    if (!path.isEmpty() && !request.defaultSuffix.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += u'.' + request.defaultSuffix;
    return path;
}

QString ScriptedPrompter::AskOpenFile(const FileRequest& request)
{
    QMutexLocker lock(&m_mutex);
    m_shown.append({ShownPrompt::OpenFile, request.caption, request.proposedName, PromptIcon::None});
    return NextFile();
}

bool ScriptedPrompter::AskPrint(QPrinter& printer)
{
    QMutexLocker lock(&m_mutex);
    // Recorded with no caption and the printer's document name as its text.
    m_shown.append({ShownPrompt::Print, QString(), printer.docName(), PromptIcon::None});
    if (m_printAnswers.empty())
        return false;
    const PrintAnswer answer = m_printAnswers.front();
    m_printAnswers.pop_front();
    if (!answer.pdf.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(answer.pdf);
    }
    // A fromPage of 0 means all pages, so the printer's range is left as it was.
    if (answer.fromPage > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(answer.fromPage, answer.toPage);
    }
    // The copy count is applied on every answer, cancelled ones included.
    printer.setCopyCount(answer.copies);
    return answer.accept;
}

}  // namespace platform
