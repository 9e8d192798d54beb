#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>

#include "grid/GridTypes.h"

// Shows the whole text of a cell whose text is cut off, over the cell, while the pointer stays
// on it. It lets the mouse through, so clicks reach the grid underneath.
class CTitleTip : public QWidget {
    Q_OBJECT
public:
    explicit CTitleTip(QWidget* owner);

    // `textRect` and `hoverRect` are in the owner's coordinates. Shows nothing when the text
    // fits; returns whether the tip is showing.
    bool Show(QRect textRect, const QString& text, const QFont& font, GridColor textClr,
              GridColor backClr, QRect hoverRect);
    QRect HoverRect() const { return m_hoverRect; }
    QString Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_owner;
    QString m_text;
    QRect m_hoverRect;
    GridColor m_textClr = grid::COLOR_DEFAULT;
    GridColor m_backClr = grid::COLOR_DEFAULT;
};
