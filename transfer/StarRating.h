#pragma once

#include <QMetaType>
#include <QPolygonF>

// Value of a RATING field: filled stars out of a number of positions.
class StarRating
{
public:
    StarRating(int rating = 1, int maxRating = 5);

    QPolygonF starOutline;
    QPolygonF diamondOutline;
    int rating = 1;
    int maxRating = 5;
};

Q_DECLARE_METATYPE(StarRating)
