#pragma once

#include <QDialog>

#include "platform/Prompter.h"

class QComboBox;
class QLabel;
class QPrinter;
class QPushButton;
class QScrollArea;

namespace app {

// The print preview: one page at a time, drawn when it is shown, so that a table of a
// thousand pages opens as fast as one of a single page. The user pages through, turns the
// paper, chooses between fitting the width and splitting the columns over pages across (and,
// split, which columns repeat on every page), and prints (choosing the printer on the way);
// printing accepts the dialog. Fitted to a width that makes the text too small to read, the
// preview says so and offers the split in one click.
class PrintPreviewDlg : public QDialog {
    Q_OBJECT
public:
    PrintPreviewDlg(QPrinter& printer, platform::PrintDocument& document, QWidget* parent = nullptr);

    int PageCount() const { return m_pages; }
    int CurrentPage() const { return m_current; }
    // Pages drawn so far, for a look at what the preview cost.
    int PagesDrawn() const { return m_drawn; }
    void ShowPage(int page);

    QPushButton* PreviousButton() const { return m_previous; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* PortraitButton() const { return m_portrait; }
    QPushButton* LandscapeButton() const { return m_landscape; }
    QComboBox* WidthRule() const { return m_width; }
    // "不重复", then "至“title”" for the columns that may repeat.
    QComboBox* RepeatColumns() const { return m_repeat; }
    // Shown while the fitted text is too small to read.
    QLabel* SmallTextWarning() const { return m_small; }
    QPushButton* SplitButton() const { return m_split; }
    QPushButton* PrintButton() const { return m_print; }
    QLabel* Page() const { return m_page; }

signals:
    // A page has been drawn and is shown.
    void PageShown(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ApplySetup(const platform::PrintDocument::Setup& setup);
    void ShowSetup(const platform::PrintDocument::Setup& setup);
    void Relayout();
    void Render();
    void OnPrint();

    QPrinter& m_printer;
    platform::PrintDocument& m_document;
    int m_pages = 0;
    int m_current = 1;
    int m_drawn = 0;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QLabel* m_pageText = nullptr;
    QPushButton* m_portrait = nullptr;
    QPushButton* m_landscape = nullptr;
    QComboBox* m_width = nullptr;
    QComboBox* m_repeat = nullptr;
    QLabel* m_repeatLabel = nullptr;
    QLabel* m_small = nullptr;
    QPushButton* m_split = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_close = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_page = nullptr;
};

}  // namespace app
