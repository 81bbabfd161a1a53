#pragma once

#include <QImage>
#include <QWidget>

// The darkest grey level the widget paints, 0 for black.
inline int darkest(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    int result = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            result = qMin(result, qGray(image.pixel(x, y)));
    }
    return result;
}
