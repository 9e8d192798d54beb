/*
 * Builds a page-at-a-time print preview over a QPrinter and a PrintDocument that the dialog only
 * references. The constructor lays out the toolbar, the warning row and the scrolled page label,
 * then copies the document's page setup into the printer and the controls. Each control change
 * goes through ApplySetup: it stores the setup in the document, turns the printer, refreshes the
 * controls, repaginates with Relayout and redraws with Render. Relayout must run before Render,
 * because Render reads the page count and current page that Relayout sets. Pages are drawn only on
 * show, resize, page change or setup change.
 */
#include "app/PrintPreviewDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace app {

using Setup = platform::PrintDocument::Setup;
using PrintDocument = platform::PrintDocument;

PrintPreviewDlg::PrintPreviewDlg(QPrinter& printer, platform::PrintDocument& document, QWidget* parent)
    : QDialog(parent), m_printer(printer), m_document(document)
{
    setWindowTitle(QStringLiteral("打印预览"));
    // Every button is made here with auto-default off, so Enter in the dialog clicks none of them;
    // the object name lets callers find each button.
    auto button = [this](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    m_previous = button(QStringLiteral("上一页"), "previous");
    m_next = button(QStringLiteral("下一页"), "next");
    m_pageText = new QLabel(this);
    m_portrait = button(QStringLiteral("纵向"), "portrait");
    m_landscape = button(QStringLiteral("横向"), "landscape");
    // Both orientation buttons are checkable so ShowSetup can mark the active one. They are not
    // grouped, so ShowSetup sets both states every time.
    m_portrait->setCheckable(true);
    m_landscape->setCheckable(true);
    m_width = new QComboBox(this);
    // Index 0 fits all columns to one page width and index 1 splits at actual size. The width
    // handler and ShowSetup both rely on this order.
    m_width->addItems({QStringLiteral("所有列缩放到一页宽"), QStringLiteral("按实际大小分页打印")});
    m_repeatLabel = new QLabel(QStringLiteral("每页重复:"), this);
    m_repeat = new QComboBox(this);
    m_repeat->setObjectName(QStringLiteral("repeat"));
    m_repeat->addItem(QStringLiteral("不重复"));
    // Repeating more than a few columns leaves little room for the rest.
    const QStringList titles = m_document.ColumnTitles();
    // Item k+1 repeats the columns through titles[k], so a combo index equals the number of
    // leading columns repeated. The last column is never offered, and at most six items follow the
    // first. With zero or one title the bound is at most 0, so only the first item remains.
    for (int k = 0; k < std::min<qsizetype>(titles.size() - 1, 6); ++k)
        m_repeat->addItem(QStringLiteral("至“%1”").arg(titles[k]));
    m_small = new QLabel(this);
    m_small->setObjectName(QStringLiteral("smallText"));
    m_small->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_split = button(QStringLiteral("改为按实际大小分页打印"), "split");
    m_print = button(QStringLiteral("打印..."), "print");
    m_close = button(QStringLiteral("关闭"), "close");

    auto* bar = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{m_previous, m_pageText, m_next, m_portrait, m_landscape,
                                                      m_width, m_repeatLabel, m_repeat})
        bar->addWidget(w);
    bar->addStretch(1);
    bar->addWidget(m_print);
    bar->addWidget(m_close);
    auto* warning = new QHBoxLayout;
    warning->addWidget(m_small);
    warning->addWidget(m_split);
    warning->addStretch(1);
    // The page label is created without a parent; the scroll area takes it over in setWidget.
    m_page = new QLabel;
    m_page->setAlignment(Qt::AlignCenter);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_page);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addLayout(warning);
    layout->addWidget(m_scroll, 1);

    // Relayout passes the printer to Layout, so the printer's orientation must match the stored
    // setup before the first layout.
    const Setup setup = m_document.PageSetup();
    m_printer.setPageOrientation(setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    ShowSetup(setup);

    // ShowPage clamps the target into 1..m_pages, so these handlers need no bounds check.
    connect(m_previous, &QPushButton::clicked, this, [this] { ShowPage(m_current - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { ShowPage(m_current + 1); });
    connect(m_portrait, &QPushButton::clicked, this, [this] {
        Setup s = m_document.PageSetup();
        s.landscape = false;
        ApplySetup(s);
    });
    connect(m_landscape, &QPushButton::clicked, this, [this] {
        Setup s = m_document.PageSetup();
        s.landscape = true;
        ApplySetup(s);
    });
    // Each handler reads the document's current setup and changes one field, so the other choices
    // survive.
    connect(m_width, &QComboBox::currentIndexChanged, this, [this](int index) {
        Setup s = m_document.PageSetup();
        s.fitToWidth = index == 0;
        ApplySetup(s);
    });
    connect(m_repeat, &QComboBox::currentIndexChanged, this, [this](int index) {
        Setup s = m_document.PageSetup();
        // Index 0 stores 0, meaning no repeat. Index k stores k, repeating the first k columns.
        s.repeatColumns = index;
        ApplySetup(s);
    });
    // Changing the combo fires its currentIndexChanged handler, which applies the split. This is
    // why ShowSetup blocks that combo's signals when it only mirrors the setup.
    connect(m_split, &QPushButton::clicked, this, [this] { m_width->setCurrentIndex(1); });
    connect(m_print, &QPushButton::clicked, this, &PrintPreviewDlg::OnPrint);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // Relayout runs here, but the first Render waits for showEvent, when the viewport has its
    // shown size.
    resize(900, 700);
    Relayout();
}

void PrintPreviewDlg::ApplySetup(const Setup& setup)
{
    // The document is updated first because Relayout and every later handler read PageSetup() back
    // from it.
    m_document.SetPageSetup(setup);
    m_printer.setPageOrientation(setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    ShowSetup(setup);
    Relayout();
    Render();
}

void PrintPreviewDlg::ShowSetup(const Setup& setup)
{
    m_portrait->setChecked(!setup.landscape);
    m_landscape->setChecked(setup.landscape);
    {
        // Blocking the signals keeps this mirror of the setup from re-entering ApplySetup through
        // the change handlers.
        const QSignalBlocker quiet(m_width);
        m_width->setCurrentIndex(setup.fitToWidth ? 0 : 1);
    }
    // A negative repeatColumns means no explicit choice, so the document's default is shown. The
    // clamp keeps an out-of-range value inside the list: with seven items, a value of 9 selects
    // item 6.
    const int repeat = setup.repeatColumns >= 0 ? setup.repeatColumns : m_document.DefaultRepeatColumns();
    {
        const QSignalBlocker quiet(m_repeat);
        m_repeat->setCurrentIndex(std::clamp(repeat, 0, m_repeat->count() - 1));
    }
    // Repeated columns only matter when splitting, so the choice is disabled while fitting to
    // width.
    m_repeat->setEnabled(!setup.fitToWidth);
    m_repeatLabel->setEnabled(!setup.fitToWidth);
}

void PrintPreviewDlg::Relayout()
{
    // At least one page is kept even when Layout returns 0, so the page text and the clamp stay
    // valid. The clamp moves the current page into range: on page 5, a new 3-page layout lands on
    // page 3.
    m_pages = std::max(1, m_document.Layout(m_printer));
    m_current = std::clamp(m_current, 1, m_pages);
    // Fitted to the width, a wide table's text can shrink below what anyone reads on paper.
    const double points = m_document.TextPoints();
    // A TextPoints of 0 or less gives no warning, whatever the width rule.
    const bool tooSmall = m_document.PageSetup().fitToWidth && points > 0 && points < PrintDocument::kReadablePoints;
    m_small->setText(tooSmall ? QStringLiteral("缩放到一页宽后字号只有约 %1 磅, 打印出来难以阅读.")
                                    .arg(QString::number(points, 'f', 1))
                              : QString());
    m_small->setVisible(tooSmall);
    m_split->setVisible(tooSmall);
}

void PrintPreviewDlg::ShowPage(int page)
{
    // A request for the page already shown is skipped once something is drawn. For example,
    // "previous" on page 1 clamps to 1 and costs no render.
    const int wanted = std::clamp(page, 1, m_pages);
    if (wanted == m_current && !m_page->pixmap().isNull())
        return;
    m_current = wanted;
    Render();
}

// Draws the current page, the paper fitted into the view.
void PrintPreviewDlg::Render()
{
    m_pageText->setText(QStringLiteral("第 %1/%2 页").arg(m_current).arg(m_pages));
    m_previous->setEnabled(m_current > 1);
    m_next->setEnabled(m_current < m_pages);
    // A 16-pixel margin per axis is kept around the page, and each axis is kept at 100 or more.
    // Printer sizes are floored at 1 so scaling never meets a zero side. For example, paper
    // 1000x1414 in a room of 884x684 is limited by height and scales to about 484x684.
    const QSize room = m_scroll->viewport()->size() - QSize(16, 16);
    const QSizeF paper(std::max(1, m_printer.width()), std::max(1, m_printer.height()));
    const QSize size =
        paper.scaled(QSizeF(std::max(room.width(), 100), std::max(room.height(), 100)), Qt::KeepAspectRatio)
            .toSize();
    // The image is allocated in device pixels and tagged with the ratio. At 2.0, a 484x684 page
    // gets 968x1368 pixels, while PaintPage still gets the logical 484x684 rectangle.
    const qreal ratio = devicePixelRatioF();
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        m_document.PaintPage(painter, m_current, QRect(QPoint(0, 0), size));
    }
    // Every render is counted, including redraws of the same page after a resize.
    ++m_drawn;
    m_page->setPixmap(QPixmap::fromImage(image));
    emit PageShown(m_current);
}

void PrintPreviewDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The first page is drawn here, once the viewport has its shown size.
    Render();
}

void PrintPreviewDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Resizes before the dialog is visible, such as the constructor's resize(), draw nothing.
    if (isVisible())
        Render();
}

void PrintPreviewDlg::OnPrint()
{
    // Cancelling the printer choice leaves the preview as it is. The printer dialog can change the
    // printer's settings, so a failed print repaginates against them. A successful print accepts
    // the dialog, and that is what AskPrintPreview reports.
    if (!platform::Prompts().AskPrint(m_printer))
        return;
    if (m_document.Print(m_printer))
        accept();
    else
        Relayout();
}

}  // namespace app
