/*
 * Paints its StarRating as editable, sets the rating to the star under the pointer on each press,
 * and emits editingFinished on release.
 */
#include "transfer/StarEditor.h"

#include <QMouseEvent>
#include <QPainter>

StarEditor::StarEditor(QWidget *parent) : QWidget(parent), value(1, 5)
{
    setMouseTracking(true);
    setAutoFillBackground(true);
}

QSize StarEditor::sizeHint() const
{
    return value.sizeHint();
}

void StarEditor::setValue(const StarRating &rating)
{
    value = rating;
    update();
}

void StarEditor::mousePressEvent(QMouseEvent *event)
{
    if (value.maxRating <= 0)
        return;
    // Each star takes width / maxRating pixels. With a 100-pixel hint and 5 stars, each star is 20
    // pixels wide, so x = 45 gives 45 / 20 + 1 = star 3.
    const int star = event->x() / (value.sizeHint().width() / value.maxRating) + 1;
    if (event->x() >= 0 && star >= 1 && star <= value.maxRating && star != value.rating) {
        value.rating = star;
        update();
    }
}

void StarEditor::mouseReleaseEvent(QMouseEvent *)
{
    emit editingFinished();
}

void StarEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    value.paint(&painter, rect(), palette(), StarRating::DrawEditable);
}
