#include "RandomString.h"

#include <QRandomGenerator>

QString randomString(int count, const QString &alphabet)
{
    if (count <= 0 || alphabet.isEmpty())
        return QString();
    const quint64 size = quint64(alphabet.size());
    // Draws at or above the largest multiple of the alphabet's size are thrown
    // away, so every character is equally likely.
    const quint64 range = quint64(1) << 32;
    const quint64 limit = range - range % size;
    QRandomGenerator *generator = QRandomGenerator::system();
    QString result;
    result.reserve(count);
    while (result.size() < count) {
        const quint64 draw = generator->generate();
        if (draw < limit)
            result.append(alphabet.at(int(draw % size)));
    }
    return result;
}
