/*
 * Draws a rating as a row of 20-pixel cells: a star for each filled position, and a diamond for
 * each empty one only when editable.
 */
#include "base/StarRating.h"

#include <QPainter>
#include <QPalette>

void StarRating::paint(QPainter *painter, QRect rect, const QPalette &palette, int mode) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(
            palette.brush(mode == DrawEditable ? QPalette::Highlight : QPalette::WindowText));
    // Centers the 20-pixel row vertically, so a 30-pixel rect starts 5 pixels down; after
    // scale(20, 20), translate(1, 0) moves one whole cell.
    painter->translate(rect.x(), rect.y() + (rect.height() - 20) / 2);
    painter->scale(20, 20);
    for (int i = 0; i < maxRating; ++i) {
        if (i < rating)
            painter->drawPolygon(starOutline(), Qt::WindingFill);
        else if (mode == DrawEditable)
            painter->drawPolygon(diamondOutline(), Qt::WindingFill);
        painter->translate(1.0, 0.0);
    }
    painter->restore();
}
