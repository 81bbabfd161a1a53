#include "base/StarRating.h"

#include <QtMath>

namespace {
// Registered by name so the value travels in queued signals and QVariants.
const int starRatingTypeId = qRegisterMetaType<StarRating>("StarRating");

// A five-pointed star in a unit square.
QPolygonF makeStar()
{
    QPolygonF star;
    star << QPointF(1.0, 0.5);
    for (int i = 1; i < 5; ++i)
        star << QPointF(0.5 + 0.5 * std::cos(0.8 * i * 3.14), 0.5 + 0.5 * std::sin(0.8 * i * 3.14));
    return star;
}
} // namespace

StarRating::StarRating(int rating, int maxRating) : rating(rating), maxRating(maxRating)
{
    Q_UNUSED(starRatingTypeId)
}

const QPolygonF &StarRating::starOutline()
{
    static const QPolygonF star = makeStar();
    return star;
}

const QPolygonF &StarRating::diamondOutline()
{
    static const QPolygonF diamond({QPointF(0.4, 0.5), QPointF(0.5, 0.4), QPointF(0.6, 0.5),
                                    QPointF(0.5, 0.6), QPointF(0.4, 0.5)});
    return diamond;
}
