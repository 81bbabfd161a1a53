#include "transfer/XlsxReader.h"

#include "transfer/LocalTimes.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QTime>
#include <QVector>
#include <QXmlStreamReader>

#include <quazip.h>
#include <quazipfile.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int maxRow = 1048576;
constexpr int maxColumn = 16384;
constexpr qint64 chunkSize = 64 * 1024;

quint64 cellKey(int row, int column)
{
    return (quint64(quint32(row)) << 32) | quint32(column);
}

// Element and attribute names compared in place: the library's comparison
// is an out-of-line call, made several times for every token.
template <int N>
bool named(const QStringRef &name, const char (&wanted)[N])
{
    if (name.size() != N - 1)
        return false;
    const QChar *c = name.unicode();
    for (int i = 0; i < N - 1; ++i)
        if (c[i].unicode() != ushort(wanted[i]))
            return false;
    return true;
}

// A row, column or style number: plain digits read in place, anything else
// (signs, spaces) as QString::toInt reads it.
int toInt(const QStringRef &text)
{
    const int n = text.size();
    if (n > 0 && n <= 9) {
        const QChar *c = text.unicode();
        int value = 0;
        int i = 0;
        for (; i < n && c[i].unicode() >= '0' && c[i].unicode() <= '9'; ++i)
            value = value * 10 + (c[i].unicode() - '0');
        if (i == n)
            return value;
    }
    return text.toInt();
}

// A number in the C locale. Up to 15 digits without an exponent are exact
// as an integer divided by a power of ten (one correctly rounded division),
// the same double the general parser returns; the rest goes to that parser.
double toDouble(const QString &text, bool *ok)
{
    static const double powersOfTen[] = { 1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15 };
    const QChar *c = text.unicode();
    const int n = text.size();
    const bool negative = n > 0 && c[0].unicode() == '-';
    qint64 mantissa = 0;
    int digits = 0;
    int point = -1; // digits before the decimal point
    for (int i = negative ? 1 : 0; i < n; ++i) {
        const ushort u = c[i].unicode();
        if (u >= '0' && u <= '9' && digits < 15) {
            mantissa = mantissa * 10 + (u - '0');
            ++digits;
        } else if (u == '.' && point < 0 && digits > 0) {
            point = digits;
        } else {
            return text.toDouble(ok);
        }
    }
    if (digits == 0 || point == digits)
        return text.toDouble(ok);
    *ok = true;
    const double value = double(mantissa) / powersOfTen[point < 0 ? 0 : digits - point];
    return negative ? -value : value;
}

// Streams one part of the package through QXmlStreamReader, inflating it in
// chunks so memory stays flat whatever the part's size. A DTD, a broken zip
// entry, bad XML or too many bytes all end the part with failed set.
class PartReader
{
public:
    PartReader(QuaZip &zip, const QString &name) : file(&zip)
    {
        if (!zip.setCurrentFile(name, QuaZip::csSensitive)) {
            failed = true;
            return;
        }
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info) || qint64(info.uncompressedSize) > XlsxReader::maxPartBytes
            || !file.open(QIODevice::ReadOnly))
            failed = true;
    }

    ~PartReader()
    {
        if (file.isOpen())
            file.close();
    }

    bool ok() const { return !failed; }

    // The next token, or Invalid once anything went wrong.
    QXmlStreamReader::TokenType next()
    {
        while (!failed) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::DTD) {
                failed = true;
                break;
            }
            if (token != QXmlStreamReader::Invalid)
                return token;
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || !feed())
                failed = true;
        }
        return QXmlStreamReader::Invalid;
    }

    bool atEnd() const { return xml.tokenType() == QXmlStreamReader::EndDocument; }

    // Runs to the end of the current element and sets text to the text of
    // its <t> children and of their runs (rich text), skipping phonetic runs;
    // with onlyTextElements false, to all the element's text. text keeps its
    // buffer, so numbers cost no allocation.
    bool collectText(bool onlyTextElements, QString *text)
    {
        text->resize(0);
        int depth = 1;
        int phonetic = 0;
        int inT = onlyTextElements ? 0 : 1;
        while (depth > 0) {
            switch (next()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                if (named(xml.name(), "rPh"))
                    ++phonetic;
                else if (named(xml.name(), "t"))
                    ++inT;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                if (named(xml.name(), "rPh"))
                    --phonetic;
                else if (named(xml.name(), "t") && depth > 0)
                    --inT;
                break;
            case QXmlStreamReader::Characters:
                if (inT > 0 && phonetic == 0)
                    text->append(xml.text());
                break;
            case QXmlStreamReader::Invalid:
                return false;
            default:
                break;
            }
        }
        return true;
    }

    QXmlStreamReader xml;

private:
    bool feed()
    {
        if (file.atEnd())
            return false;
        const QByteArray chunk = file.read(chunkSize);
        if (chunk.isEmpty())
            return false;
        bytes += chunk.size();
        if (bytes > XlsxReader::maxPartBytes)
            return false;
        xml.addData(chunk);
        return true;
    }

    QuaZipFile file;
    qint64 bytes = 0;
    bool failed = false;
};

struct Relationship
{
    QString type;
    QString target;
};

// Part name of a relationship target: absolute targets start at the package
// root, relative ones at the folder of the part that owns the relationships.
QString resolveTarget(const QString &baseFolder, const QString &target)
{
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1)
                                                       : baseFolder + QLatin1Char('/') + target;
    path = QDir::cleanPath(path);
    if (path.startsWith(QLatin1Char('/')))
        path = path.mid(1);
    if (path.isEmpty() || path == QLatin1String("..") || path.startsWith(QLatin1String("../")))
        return QString();
    return path;
}

QString folderOf(const QString &part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

// Relationships of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
bool readRelationships(QuaZip &zip, const QString &part, QHash<QString, Relationship> *out)
{
    const QString folder = folderOf(part);
    const QString name = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    const QString relsPart =
            (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QLatin1String("_rels/") + name
            + QLatin1String(".rels");
    PartReader reader(zip, relsPart);
    if (!reader.ok())
        return false;
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        if (reader.xml.tokenType() != QXmlStreamReader::StartElement
            || reader.xml.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes attributes = reader.xml.attributes();
        if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        const QString target =
                resolveTarget(folder, attributes.value(QLatin1String("Target")).toString());
        if (!target.isEmpty())
            out->insert(attributes.value(QLatin1String("Id")).toString(),
                        { attributes.value(QLatin1String("Type")).toString(), target });
    }
    return reader.ok();
}

QString targetOfType(const QHash<QString, Relationship> &relationships, const QString &suffix)
{
    for (const Relationship &relationship : relationships)
        if (relationship.type.endsWith(suffix))
            return relationship.target;
    return QString();
}

enum class DateKind : char { None, Date, Time, DateTime };

// Whether a number format shows dates or times: its letters outside quoted
// text, escapes and bracketed colours/conditions (elapsed [h] [m] [s] count).
DateKind classifyFormat(const QString &code)
{
    bool date = false;
    bool time = false;
    bool month = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i).toLower();
        if (c == QLatin1Char('"')) {
            const int end = code.indexOf(QLatin1Char('"'), i + 1);
            i = end < 0 ? code.size() : end;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            const int end = code.indexOf(QLatin1Char(']'), i + 1);
            const QString inside = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            if (!inside.isEmpty()
                && (inside.count(QLatin1Char('h')) == inside.size()
                    || inside.count(QLatin1Char('m')) == inside.size()
                    || inside.count(QLatin1Char('s')) == inside.size()))
                time = true;
            i = end < 0 ? code.size() : end;
        } else if (c == QLatin1Char('y') || c == QLatin1Char('d')) {
            date = true;
        } else if (c == QLatin1Char('h') || c == QLatin1Char('s')) {
            time = true;
        } else if (c == QLatin1Char('m')) {
            month = true;
        }
    }
    // A lone "m" is a month; next to hours or seconds it is minutes.
    if (month && !time)
        date = true;
    if (date && time)
        return DateKind::DateTime;
    if (date)
        return DateKind::Date;
    return time ? DateKind::Time : DateKind::None;
}

DateKind builtinFormat(int id)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36)
        || (id >= 50 && id <= 58))
        return DateKind::Date;
    if (id == 22)
        return DateKind::DateTime;
    if ((id >= 18 && id <= 21) || id == 32 || id == 33 || (id >= 45 && id <= 47))
        return DateKind::Time;
    return DateKind::None;
}

// The date kind of every cell style (index = the cell's "s").
bool readStyles(QuaZip &zip, const QString &part, QVector<DateKind> *kinds)
{
    PartReader reader(zip, part);
    if (!reader.ok())
        return false;
    QHash<int, DateKind> custom;
    bool inCellXfs = false;
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        const auto token = reader.xml.tokenType();
        if (token == QXmlStreamReader::EndElement && reader.xml.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = reader.xml.name();
        const QXmlStreamAttributes attributes = reader.xml.attributes();
        if (name == QLatin1String("numFmt")) {
            custom.insert(attributes.value(QLatin1String("numFmtId")).toInt(),
                          classifyFormat(attributes.value(QLatin1String("formatCode")).toString()));
        } else if (name == QLatin1String("cellXfs")) {
            inCellXfs = true;
        } else if (inCellXfs && name == QLatin1String("xf")) {
            const int id = attributes.value(QLatin1String("numFmtId")).toInt();
            kinds->append(custom.contains(id) ? custom.value(id) : builtinFormat(id));
        }
    }
    return reader.ok();
}

bool readSharedStrings(QuaZip &zip, const QString &part, QVector<QString> *strings)
{
    PartReader reader(zip, part);
    if (!reader.ok())
        return false;
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        if (reader.xml.tokenType() == QXmlStreamReader::StartElement
            && reader.xml.name() == QLatin1String("si")) {
            QString text;
            if (strings->size() >= XlsxReader::maxCells || !reader.collectText(true, &text))
                return false;
            strings->append(text);
        }
    }
    return reader.ok();
}

enum class CellType { Number, SharedString, Boolean, IsoDate, Text };

CellType cellType(const QStringRef &t)
{
    if (named(t, "s"))
        return CellType::SharedString;
    if (named(t, "b"))
        return CellType::Boolean;
    if (named(t, "d"))
        return CellType::IsoDate;
    // Formula text, inline text and error values are all shown as text.
    if (named(t, "str") || named(t, "inlineStr") || named(t, "e"))
        return CellType::Text;
    return CellType::Number;
}

// "AB12" -> column 28, row 12.
bool parseReference(const QStringRef &reference, int *row, int *column)
{
    int c = 0;
    int i = 0;
    for (; i < reference.size(); ++i) {
        const ushort u = reference.at(i).unicode();
        if (u >= 'a' && u <= 'z')
            c = c * 26 + (u - 'a' + 1);
        else if (u >= 'A' && u <= 'Z')
            c = c * 26 + (u - 'A' + 1);
        else
            break;
        if (c > maxColumn)
            return false;
    }
    // The row: plain digits in place, anything else as QString::toInt reads it.
    bool ok = true;
    int r = 0;
    const int n = reference.size();
    if (n - i > 0 && n - i <= 7) {
        for (int j = i; j < n && ok; ++j) {
            const ushort u = reference.at(j).unicode();
            ok = u >= '0' && u <= '9';
            r = r * 10 + (u - '0');
        }
    } else {
        ok = false;
    }
    if (!ok)
        r = reference.mid(i).toInt(&ok);
    if (i == 0 || !ok || r < 1 || r > maxRow)
        return false;
    *row = r;
    *column = c;
    return true;
}

QVariant serialToDate(double serial, bool date1904, DateKind kind, LocalTimes *times)
{
    // Beyond 9999-12-31 no date exists; such numbers stay numbers.
    if (!(serial >= 0.0 && serial < 2958466.0))
        return serial;
    const qint64 msPerDay = 86400000;
    const qint64 ms = std::llround(serial * double(msPerDay));
    const qint64 days = ms / msPerDay;
    const int msOfDay = int(ms % msPerDay);
    QDate base;
    if (date1904)
        base = QDate(1904, 1, 1);
    else if (days < 60) // the 1900 system counts a 29 February 1900 that never was
        base = QDate(1899, 12, 31);
    else
        base = QDate(1899, 12, 30);
    const QDate date = base.addDays(days);
    const QTime time = QTime(0, 0).addMSecs(msOfDay);
    switch (kind) {
    case DateKind::Time:
        if (days == 0)
            return time;
        break;
    case DateKind::Date:
        if (msOfDay == 0)
            return date;
        break;
    default:
        break;
    }
    return times->get(date, time);
}

QVariant isoToDate(const QString &text)
{
    if (text.contains(QLatin1Char('T'))) {
        const QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
        return value.isValid() ? QVariant(value) : QVariant(text);
    }
    if (text.contains(QLatin1Char(':'))) {
        const QTime value = QTime::fromString(text, Qt::ISODateWithMs);
        return value.isValid() ? QVariant(value) : QVariant(text);
    }
    const QDate value = QDate::fromString(text, Qt::ISODate);
    return value.isValid() ? QVariant(value) : QVariant(text);
}

} // namespace

XlsxReader::XlsxReader(const QString &path)
{
    loaded = load(path);
    if (!loaded) {
        cells.clear();
        cells.squeeze();
        return;
    }
    if (!sorted)
        std::stable_sort(cells.begin(), cells.end(),
                         [](const Cell &a, const Cell &b) { return a.key < b.key; });
}

void XlsxReader::store(quint64 key, QVariant &&value)
{
    if (!cells.isEmpty() && cells.constLast().key >= key)
        sorted = false;
    cells.append({ key, std::move(value) });
}

QVariant XlsxReader::read(int row, int column) const
{
    if (row < 1 || column < 1)
        return QVariant();
    const quint64 key = cellKey(row, column);
    // Reads go row by row, cell by cell: the wanted cell is usually the one
    // found last or the next; a search only otherwise.
    int i = next;
    if (i > 0 && cells.at(i - 1).key == key) {
        --i;
    } else if (!(i < cells.size() && cells.at(i).key == key)) {
        i = int(std::lower_bound(cells.cbegin(), cells.cend(), key,
                                 [](const Cell &cell, quint64 k) { return cell.key < k; })
                - cells.cbegin());
    }
    if (i >= cells.size() || cells.at(i).key != key) {
        next = i;
        return QVariant();
    }
    next = i + 1;
    return cells.at(i).value;
}

bool XlsxReader::load(const QString &path)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return false;

    QHash<QString, Relationship> packageRelationships;
    readRelationships(zip, QString(), &packageRelationships);
    QString workbookPart = targetOfType(packageRelationships, QStringLiteral("/officeDocument"));
    if (workbookPart.isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");

    QHash<QString, Relationship> relationships;
    if (!readRelationships(zip, workbookPart, &relationships))
        return false;

    bool date1904 = false;
    int activeTab = -1;
    QStringList sheetIds;
    {
        PartReader reader(zip, workbookPart);
        if (!reader.ok())
            return false;
        while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
            if (reader.xml.tokenType() != QXmlStreamReader::StartElement)
                continue;
            const QStringRef name = reader.xml.name();
            const QXmlStreamAttributes attributes = reader.xml.attributes();
            if (name == QLatin1String("workbookPr")) {
                const QStringRef value = attributes.value(QLatin1String("date1904"));
                date1904 = value == QLatin1String("1") || value == QLatin1String("true");
            } else if (name == QLatin1String("workbookView") && activeTab < 0) {
                activeTab = qMax(0, attributes.value(QLatin1String("activeTab")).toInt());
            } else if (name == QLatin1String("sheet")) {
                for (const QXmlStreamAttribute &attribute : attributes)
                    if (attribute.name() == QLatin1String("id"))
                        sheetIds.append(attribute.value().toString());
            }
        }
        if (!reader.ok())
            return false;
    }
    if (sheetIds.isEmpty())
        return false;
    if (activeTab < 0 || activeTab >= sheetIds.size())
        activeTab = 0;
    const QString sheetPart = relationships.value(sheetIds.at(activeTab)).target;
    if (sheetPart.isEmpty())
        return false;

    QVector<QString> strings;
    const QString stringsPart = targetOfType(relationships, QStringLiteral("/sharedStrings"));
    if (!stringsPart.isEmpty() && !readSharedStrings(zip, stringsPart, &strings))
        return false;
    QVector<DateKind> styles;
    const QString stylesPart = targetOfType(relationships, QStringLiteral("/styles"));
    if (!stylesPart.isEmpty() && !readStyles(zip, stylesPart, &styles))
        return false;

    PartReader reader(zip, sheetPart);
    if (!reader.ok())
        return false;
    QXmlStreamReader &xml = reader.xml;
    QString text;
    LocalTimes times;
    int row = 0;
    int column = 0;
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        const auto token = xml.tokenType();
        if (token == QXmlStreamReader::EndElement && named(xml.name(), "sheetData"))
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = xml.name();
        if (named(name, "row")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            QStringRef r;
            for (const QXmlStreamAttribute &attribute : attributes)
                if (named(attribute.qualifiedName(), "r")) {
                    r = attribute.value();
                    break;
                }
            row = r.isEmpty() ? row + 1 : toInt(r);
            column = 0;
            if (row < 1 || row > maxRow)
                return false;
            continue;
        }
        if (!named(name, "c"))
            continue;

        // Only plain values leave this scope: a copy of the attributes kept
        // across readNext() makes the parser copy its own for every element.
        // One pass over them instead of a search for each name.
        CellType type = CellType::Number;
        int style = 0;
        {
            const QXmlStreamAttributes attributes = xml.attributes();
            QStringRef reference;
            QStringRef t;
            QStringRef s;
            for (const QXmlStreamAttribute &attribute : attributes) {
                const QStringRef attributeName = attribute.qualifiedName();
                if (named(attributeName, "r"))
                    reference = attribute.value();
                else if (named(attributeName, "t"))
                    t = attribute.value();
                else if (named(attributeName, "s"))
                    s = attribute.value();
            }
            if (reference.isEmpty()) {
                if (row < 1 || ++column > maxColumn)
                    return false;
            } else if (!parseReference(reference, &row, &column)) {
                return false;
            }
            type = cellType(t);
            style = s.isEmpty() ? 0 : toInt(s);
        }

        // The cell's children: <v> (value or a formula's cached result),
        // <f> (the formula itself, not evaluated), <is> (inline text).
        bool hasValue = false;
        int depth = 1;
        while (depth > 0) {
            const auto t = reader.next();
            if (t == QXmlStreamReader::Invalid)
                return false;
            if (t == QXmlStreamReader::EndElement) {
                --depth;
            } else if (t == QXmlStreamReader::StartElement) {
                const bool v = named(xml.name(), "v");
                if (v || named(xml.name(), "is")) {
                    if (!reader.collectText(!v, &text))
                        return false;
                    hasValue = true;
                } else {
                    ++depth;
                }
            }
        }
        if (!hasValue || text.isEmpty())
            continue; // a styled blank

        QVariant cell;
        switch (type) {
        case CellType::SharedString: {
            bool ok = false;
            const int index = text.toInt(&ok);
            if (ok && index >= 0 && index < strings.size() && !strings.at(index).isEmpty())
                cell = strings.at(index);
            break;
        }
        case CellType::Boolean:
            cell = named(QStringRef(&text), "1") || named(QStringRef(&text), "true");
            break;
        case CellType::IsoDate:
            cell = isoToDate(text);
            break;
        case CellType::Text:
            // A copy of its own: shared, the buffer would be reallocated for the next cell.
            cell = QString(text.constData(), text.size());
            break;
        case CellType::Number: {
            bool ok = false;
            const double number = toDouble(text, &ok); // always the C locale
            if (!ok)
                cell = QString(text.constData(), text.size());
            else if (style >= 0 && style < styles.size() && styles.at(style) != DateKind::None)
                cell = serialToDate(number, date1904, styles.at(style), &times);
            else
                cell = number;
            break;
        }
        }
        if (!cell.isValid())
            continue;
        if (cells.size() >= maxCells)
            return false;
        store(cellKey(row, column), std::move(cell));
    }
    return reader.ok();
}
