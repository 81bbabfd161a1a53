#pragma once

#include "base/StarRating.h"

#include <QWidget>

// Editor of a RATING cell: a click sets the stars up to the one under the
// pointer; releasing the button finishes the edit.
class StarEditor : public QWidget
{
    Q_OBJECT
public:
    explicit StarEditor(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    StarRating getValue() const { return value; }
    void setValue(const StarRating &rating);

signals:
    void editingFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    StarRating value;
};
