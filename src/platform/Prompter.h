#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

class QPainter;
class QPrinter;

namespace platform {

// A document printed page by page. A preview lays it out for the chosen paper and draws only
// the pages it shows; printing draws them all, with progress and a way to stop.
class PrintDocument {
public:
    // How the pages are set up; remembered by the document for the next time.
    struct Setup {
        bool landscape = false;
        // True: the whole width is scaled onto the page width. False: the table keeps a
        // readable size and its columns are split over pages across, the titles repeated.
        bool fitToWidth = true;
        // Split, how many columns after the fixed ones repeat at the left of every page across
        // (1: the first, 0: none); kDocumentsChoice lets the document choose.
        int repeatColumns = kDocumentsChoice;
        static constexpr int kDocumentsChoice = -1;
        bool operator==(const Setup&) const = default;
    };
    // Below this size, in points, printed text is hard to read.
    static constexpr double kReadablePoints = 6.0;

    virtual ~PrintDocument();
    virtual Setup PageSetup() const = 0;
    virtual void SetPageSetup(const Setup& setup) = 0;
    // Lays the pages out for `printer`'s paper; the page count.
    virtual int Layout(const QPrinter& printer) = 0;
    // Draws page `page` (from 1) of the last layout, the paper mapped onto `paper`.
    virtual void PaintPage(QPainter& painter, int page, const QRect& paper) = 0;
    // Prints the pages `printer` asks for (its page range, and its copies where the printer does
    // not make them itself), asking first when there are many, showing progress; true when every
    // page was printed. Stopped or failed, nothing more is printed and a file being written is
    // removed.
    virtual bool Print(QPrinter& printer) = 0;
    // The size the table's text prints at under the last layout, in points; 0 when unknown.
    virtual double TextPoints() const { return 0; }
    // The titles of the columns that may repeat on every page across, in order.
    virtual QStringList ColumnTitles() const { return {}; }
    // How many of them repeat when the set-up leaves it to the document.
    virtual int DefaultRepeatColumns() const { return 0; }
};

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
    // Shows the pages of `document` and lets the user set the pages up and print them
    // (choosing the printer on the way); true when they were printed, false when the user
    // closed the preview. Without a preview of its own a prompter asks with AskPrint and
    // prints at once.
    virtual bool AskPrintPreview(QPrinter& printer, PrintDocument& document);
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
