/*
 * Case helpers; capitalize lowers everything first, so "fOO bAR" gives "Foo bar".
 */
#include "base/TextCase.h"

namespace Utils {

QString capitalize(const QString &text)
{
    QString result = text.toLower();
    if (!result.isEmpty())
        result[0] = result.at(0).toUpper();
    return result;
}

QString toLower(const QString &text)
{
    return text.toLower();
}

} // namespace Utils
