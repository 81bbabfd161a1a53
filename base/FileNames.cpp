#include "base/FileNames.h"

namespace Utils {

QString sanitizeFileName(const QString &name)
{
    QString result = name;
    if (result.startsWith(QLatin1Char('.')))
        result[0] = QLatin1Char('_');
    static const QString refused = QStringLiteral("\\/:*?\"<>|][\t");
    for (QChar &c : result) {
        // Control characters too: a NUL would cut the name short on disk,
        // a line break would split a log line.
        if (refused.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    while (result.endsWith(QLatin1Char(' ')))
        result.chop(1);
    return result;
}

} // namespace Utils
