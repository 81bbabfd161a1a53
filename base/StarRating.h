#pragma once

#include <QMetaType>
#include <QPolygonF>
#include <QRect>
#include <QSize>

class QPainter;
class QPalette;

// Value of a RATING field: filled stars out of a number of positions.
class StarRating
{
public:
    enum DrawMode { DrawEditable = 0, DrawReadOnly = 1 };

    StarRating(int rating = 1, int maxRating = 5);

    // Stars in Highlight (editable, empty positions as diamonds) or
    // WindowText (read-only, empty positions blank), 20 pixels each.
    // Defined with the widgets (StarRatingPaint.cpp).
    void paint(QPainter *painter, QRect rect, const QPalette &palette, int mode) const;
    QSize sizeHint() const { return QSize(20 * maxRating, 20); }

    // The outlines in a unit square, one for all values: a value is two
    // numbers, held inside a QVariant without a block of its own.
    static const QPolygonF &starOutline();
    static const QPolygonF &diamondOutline();

    int rating = 1;
    int maxRating = 5;
};

Q_DECLARE_TYPEINFO(StarRating, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(StarRating)
