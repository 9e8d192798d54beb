/*
 * Paints the banner and the icon at run time with QPainter, so no image files are loaded; both use
 * the blue (22, 92, 170) and the Noto Sans CJK SC family.
 */
#include "app/AppArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/AppTitle.h"

namespace app {

QPixmap BannerPixmap()
{
    QPixmap pixmap(1175, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // A band that fades out to the right, so the window's own colour shows through.
    QLinearGradient band(0, 0, pixmap.width(), 0);
    // The alpha falls from 235 to 0 across the width.
    band.setColorAt(0.0, QColor(22, 92, 170, 235));
    band.setColorAt(0.55, QColor(46, 128, 204, 170));
    band.setColorAt(1.0, QColor(46, 128, 204, 0));
    p.fillRect(pixmap.rect(), band);

    // An emblem: a book under a rising sun.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 196, 64));
    // The sun is drawn first, so the book, which spans y 26 to 41, covers its lower part.
    p.drawEllipse(QPointF(30, 21), 10, 10);
    p.setBrush(Qt::white);
    QPainterPath book;
    book.moveTo(14, 30);
    book.quadTo(22, 26, 30, 31);
    book.quadTo(38, 26, 46, 30);
    book.lineTo(46, 40);
    book.quadTo(38, 36, 30, 41);
    book.quadTo(22, 36, 14, 40);
    book.closeSubpath();
    p.drawPath(book);

    QFont title(QStringLiteral("Noto Sans CJK SC"));
    title.setPixelSize(24);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(60, 0, 600, 48), Qt::AlignVCenter | Qt::AlignLeft, AppTitle());

    QFont sub(QStringLiteral("Noto Sans CJK SC"));
    sub.setPixelSize(14);
    p.setFont(sub);
    p.setPen(QColor(230, 240, 255));
    // The subtitle starts at x 300, so the title must fit in the 240 pixels before it.
    p.drawText(QRect(300, 0, 600, 48), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("教育局学生资助管理中心 · 数据上报与汇总"));
    return pixmap;
}

QIcon AppIcon()
{
    QIcon icon;
    // Four sizes let QIcon pick the nearest one; the corner radius and glyph scale with size, so
    // at 48 the radius is 9.6 and the glyph 32 px.
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(22, 92, 170));
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
        QFont f(QStringLiteral("Noto Sans CJK SC"));
        f.setPixelSize(size * 2 / 3);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("资"));
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace app
