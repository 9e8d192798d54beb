/*
 * Implements a frameless tool-tip window that shows a cell's cut-off text over the cell. Show
 * measures the text, returns false and hides when it fits, and otherwise stores the text, colours
 * and hover area and places itself at the cell. paintEvent then draws it, using tool-tip palette
 * colours wherever the cell colour is the default.
 */
#include "grid/CTitleTip.h"

#include <QFontMetrics>
#include <QPainter>

#include "gridprint/GridColors.h"

using namespace grid;

CTitleTip::CTitleTip(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput),
      m_owner(owner)
{
    // The tip never takes activation or clicks away from the grid beneath it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("titleTip"));
}

bool CTitleTip::Show(QRect textRect, const QString& text, const QFont& font, GridColor textClr,
                     GridColor backClr, QRect hoverRect)
{
    const QFontMetrics metrics(font);
    // The measured width includes a space on each side. For example, 100 pixels of text with
    // 4-pixel spaces gives 108, which shows a tip over a 100-pixel cell.
    const int width = metrics.horizontalAdvance(QLatin1Char(' ') + text + QLatin1Char(' '));
    if (width <= textRect.width()) {
        hide();
        return false;
    }
    m_text = text;
    m_hoverRect = hoverRect;
    m_textClr = textClr;
    m_backClr = backClr;
    setFont(font);
    const QPoint origin = m_owner->mapToGlobal(textRect.topLeft());
    // Two extra pixels in each direction leave room for the one-pixel border. The height is at
    // least one font line.
    setGeometry(QRect(origin, QSize(width + 2, std::max(textRect.height(), metrics.height()) + 2)));
    show();
    raise();
    update();
    return true;
}

void CTitleTip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor back = m_backClr == COLOR_DEFAULT ? palette().color(QPalette::ToolTipBase)
                                                   : ToQColor(m_backClr);
    const QColor text = m_textClr == COLOR_DEFAULT ? palette().color(QPalette::ToolTipText)
                                                   : ToQColor(m_textClr);
    painter.fillRect(rect(), back);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(text);
    // The leading space matches the one counted in Show.
    painter.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignLeft | Qt::AlignVCenter,
                     QLatin1Char(' ') + m_text);
}
