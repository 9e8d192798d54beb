/*
 * Sets up the cell that supplies defaults to other cells. It starts left-aligned, single-line and
 * ellipsised, with default colours and the message font. It measures its margin, width and height
 * from that font, falling back to fixed sizes when no GUI application exists to measure with.
 */
#include "grid/CGridDefaultCell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>

using namespace grid;

CGridDefaultCell::CGridDefaultCell()
{
    SetFormat(DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SetTextClr(COLOR_DEFAULT);
    SetBackClr(COLOR_DEFAULT);
    // The user interface's message font.
    const QFont font = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                           ? QApplication::font("QMessageBox")
                           : QFont();
    SetFont(&font);
}

void CGridDefaultCell::SetFont(const QFont* font)
{
    CGridCell::SetFont(font);
    // A null font resets the stored font but keeps the margin and sizes measured before.
    if (!font) {
        m_fontObject = QFont();
        return;
    }
    m_fontObject = *font;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Nothing to measure with.
        SetMargin(3);
        m_width = 40;
        m_height = 16;
        return;
    }
    const QFontMetrics metrics(m_fontObject);
    const QString sample = QStringLiteral(" XXXXXXXXXXXX ");
    // The margin is one space wide. For example, a font with 4-pixel spaces gives a margin of 4.
    SetMargin(uint32_t(metrics.horizontalAdvance(QLatin1Char(' '))));
    m_width = metrics.horizontalAdvance(sample);
    // One and a half lines high. For example, a line height of 14 gives 21.
    m_height = metrics.height() * 3 / 2;
}
