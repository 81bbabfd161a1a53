/*
 * Locates the workbook, its active sheet, the shared strings and the styles by following
 * relationship files, then reads the shared string table and a date flag for each cell style.
 * open() has to run first: it reads the package relationships, then the workbook's own, and stores
 * the part names that readSharedStrings and readStyles open later. Every part is streamed through
 * XlsxPartReader. Shared strings go first through the faster XlsxPartScanner and are read again by
 * the full reader when the scanner gives up. Memory is bounded by counting entries against
 * XlsxReader::maxCells and kept text against XlsxReader::maxKeptBytes.
 */
#include "transfer/XlsxPackage.h"

#include "transfer/XlsxPartReader.h"
#include "transfer/XlsxPartScanner.h"
#include "transfer/XlsxReader.h"

#include <QDir>
#include <QHash>

using XlsxParse::textCost;

namespace {

// One relationship, stored under its Id: the type URI and the target already resolved to a part
// name.
struct Relationship
{
    QString type;
    QString target;
};

// Part name of a relationship target: absolute targets start at the package
// root, relative ones at the folder of the part that owns the relationships.
QString resolveTarget(const QString &baseFolder, const QString &target)
{
    // For example, base "xl" with "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", and
    // "/xl/styles.xml" gives "xl/styles.xml".
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1)
                                                       : baseFolder + QLatin1Char('/') + target;
    path = QDir::cleanPath(path);
    // An empty base folder (package-level relationships) produces "/target" above, so the leading
    // slash is dropped to match zip entry names.
    if (path.startsWith(QLatin1Char('/')))
        path = path.mid(1);
    // A target that climbs out of the package resolves to nothing, and the caller skips it. For
    // example, base "xl" with "../../a" cleans to "../a".
    if (path.isEmpty() || path == QLatin1String("..") || path.startsWith(QLatin1String("../")))
        return QString();
    return path;
}

// "xl/workbook.xml" gives "xl"; a name at the root gives an empty folder.
QString folderOf(const QString &part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

// Relationships of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
bool readRelationships(QuaZip &zip, const QString &part, QHash<QString, Relationship> *out)
{
    // For the package itself the part is empty, so both folder and name are empty and the file
    // read is "_rels/.rels".
    const QString folder = folderOf(part);
    const QString name = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    const QString relsPart = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) +
            QLatin1String("_rels/") + name + QLatin1String(".rels");
    XlsxPartReader reader(zip, relsPart);
    if (!reader.ok())
        return false;
    // next() returns Invalid on any failure, which ends the loop; the final ok() then reports it.
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        if (reader.xml.tokenType() != QXmlStreamReader::StartElement ||
            reader.xml.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes attributes = reader.xml.attributes();
        // External targets point outside the package, so they name no part to open.
        if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        const QString target =
                resolveTarget(folder, attributes.value(QLatin1String("Target")).toString());
        // QHash::insert replaces an earlier entry, so a repeated Id keeps the last one.
        if (!target.isEmpty())
            out->insert(attributes.value(QLatin1String("Id")).toString(),
                        {attributes.value(QLatin1String("Type")).toString(), target});
    }
    return reader.ok();
}

// Types are matched by suffix, so any namespace URI before it is accepted. QHash order is
// arbitrary, so when several relationships match, which one is returned is unspecified.
QString targetOfType(const QHash<QString, Relationship> &relationships, const QString &suffix)
{
    for (const Relationship &relationship : relationships)
        if (relationship.type.endsWith(suffix))
            return relationship.target;
    return QString();
}

// Whether a number format shows dates or times. Only the first section
// counts (the one for positive numbers); in it, the letters d, m, y, h and s
// outside quoted text, escaped characters and brackets (colours, conditions,
// locales) make a date, and so do elapsed-time brackets such as [h].
bool isDateFormat(const QString &code)
{
    for (int i = 0; i < code.size(); ++i) {
        // Letters are lowered first, so "DD" counts the same as "dd".
        const ushort c = code.at(i).toLower().unicode();
        switch (c) {
        case ';':
            return false;
        case '"': {
            // Quoted literal text is skipped whole; an unclosed quote ends the scan with no date
            // found.
            const int end = code.indexOf(QLatin1Char('"'), i + 1);
            i = end < 0 ? code.size() : end;
            break;
        }
        case '\\':
        case '_':
        case '*':
            // These take the next character literally, as escape, padding or fill, so that
            // character is skipped.
            ++i;
            break;
        case '[': {
            const int end = code.indexOf(QLatin1Char(']'), i + 1);
            const QString inside = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            // A bracket holding only h, only m or only s is elapsed time, e.g. "[h]:mm". "[Red]"
            // and "[$-409]" fall through and are skipped.
            if (!inside.isEmpty() &&
                (inside.count(QLatin1Char('h')) == inside.size() ||
                 inside.count(QLatin1Char('m')) == inside.size() ||
                 inside.count(QLatin1Char('s')) == inside.size()))
                return true;
            i = end < 0 ? code.size() : end;
            break;
        }
        case 'd':
        case 'm':
        case 'y':
        case 'h':
        case 's':
            return true;
        default:
            break;
        }
    }
    return false;
}

bool isBuiltinDateFormat(int id)
{
    // The built-in number format ids this code counts as dates or times when the styles define no
    // format of that id.
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

bool readSharedStringsFully(QuaZip &zip, const QString &part, QVector<QString> *strings,
                            qint64 *kept)
{
    XlsxPartReader reader(zip, part);
    if (!reader.ok())
        return false;
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        if (reader.xml.tokenType() == QXmlStreamReader::StartElement &&
            reader.xml.name() == QLatin1String("si")) {
            QString text;
            // The count is checked before appending, so the table never exceeds maxCells entries.
            if (strings->size() >= XlsxReader::maxCells || !reader.collectText(true, &text))
                return false;
            *kept += textCost(text);
            if (*kept > XlsxReader::maxKeptBytes)
                return false;
            // A copy of its exact size: text keeps its buffer (grown by
            // appending, up to twice the length) for the next string.
            strings->append(QString(text.constData(), text.size()));
        }
    }
    return reader.ok();
}

// The shared strings through the scanner; GaveUp leaves strings to be
// read again.
XlsxScan scanSharedStrings(XlsxPartScanner &scanner, QVector<QString> *strings, qint64 *kept)
{
    QString text;
    text.reserve(256); // kept across strings: resize(0) keeps a reserved buffer
    for (;;) {
        // The loop ends only through a return: end of part, giving up, or a limit.
        switch (scanner.next()) {
        case XlsxPartScanner::EndDocument:
            return XlsxScan::Done;
        case XlsxPartScanner::GiveUp:
            return XlsxScan::GaveUp;
        case XlsxPartScanner::StartElement:
            if (!scanner.nameIs("si"))
                break;
            // A limit the full reader would hit too, so it fails instead of giving up.
            if (strings->size() >= XlsxReader::maxCells)
                return XlsxScan::Failed;
            // The scanner may fail on markup it doesn't take, such as an entity it doesn't know or
            // a carriage return, so the full reader gets another try.
            if (!scanner.collectText(true, &text))
                return XlsxScan::GaveUp;
            *kept += textCost(text);
            if (*kept > XlsxReader::maxKeptBytes)
                return XlsxScan::Failed;
            strings->append(QString(text.constData(), text.size()));
            break;
        default:
            break;
        }
    }
}

} // namespace

bool XlsxPackage::open()
{
    QHash<QString, Relationship> packageRelationships;
    // A missing or broken package relationship file is ignored, and the usual workbook location is
    // used instead.
    readRelationships(zip, QString(), &packageRelationships);
    QString workbookPart = targetOfType(packageRelationships, QStringLiteral("/officeDocument"));
    if (workbookPart.isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");

    QHash<QString, Relationship> relationships;
    if (!readRelationships(zip, workbookPart, &relationships))
        return false;

    int activeTab = -1;
    QStringList sheetIds;
    if (!readWorkbook(workbookPart, &sheetIds, &activeTab) || sheetIds.isEmpty())
        return false;
    // A missing or out-of-range active tab falls back to the first sheet.
    if (activeTab < 0 || activeTab >= sheetIds.size())
        activeTab = 0;
    // An id with no relationship yields an empty target, so open() returns false.
    sheet = relationships.value(sheetIds.at(activeTab)).target;
    // Empty when the package has no such part; the readers then succeed with nothing read.
    stringsPart = targetOfType(relationships, QStringLiteral("/sharedStrings"));
    stylesPart = targetOfType(relationships, QStringLiteral("/styles"));
    return !sheet.isEmpty();
}

// The date system, the active tab and the relationship ids of the sheets.
bool XlsxPackage::readWorkbook(const QString &workbookPart, QStringList *sheetIds, int *activeTab)
{
    XlsxPartReader reader(zip, workbookPart);
    if (!reader.ok())
        return false;
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        if (reader.xml.tokenType() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = reader.xml.name();
        const QXmlStreamAttributes attributes = reader.xml.attributes();
        if (name == QLatin1String("workbookPr")) {
            const QStringRef value = attributes.value(QLatin1String("date1904"));
            // Any value other than "1" or "true", or no attribute at all, means the 1900 system; a
            // later workbookPr overrides an earlier one.
            dates1904 = value == QLatin1String("1") || value == QLatin1String("true");
        } else if (name == QLatin1String("workbookView") && *activeTab < 0) {
            *activeTab = qMax(0, attributes.value(QLatin1String("activeTab")).toInt());
        } else if (name == QLatin1String("sheet")) {
            // Each attribute of a sheet element whose name() reads "id" is appended in document
            // order, and activeTab indexes this list.
            for (const QXmlStreamAttribute &attribute : attributes)
                if (attribute.name() == QLatin1String("id"))
                    sheetIds->append(attribute.value().toString());
        }
    }
    return reader.ok();
}

// Through the scanner when it can.
bool XlsxPackage::readSharedStrings(QVector<QString> *strings, qint64 *kept)
{
    if (stringsPart.isEmpty())
        return true;
    // Saved so the fallback can undo what the scanner added before giving up.
    const qint64 before = *kept;
    {
        XlsxPartReader reader(zip, stringsPart);
        if (!reader.ok())
            return false;
        XlsxPartScanner scanner(reader);
        const XlsxScan result = scanSharedStrings(scanner, strings, kept);
        if (result != XlsxScan::GaveUp)
            return result == XlsxScan::Done;
    }
    // Drops the scanner's partial table and frees its memory, so the full read starts clean.
    strings->clear();
    strings->squeeze();
    *kept = before;
    return readSharedStringsFully(zip, stringsPart, strings, kept);
}

bool XlsxPackage::readStyles(QVector<bool> *dates)
{
    if (stylesPart.isEmpty())
        return true;
    XlsxPartReader reader(zip, stylesPart);
    if (!reader.ok())
        return false;
    // Custom formats by numFmtId; a custom format of an id overrides the built-in reading of that
    // id.
    QHash<int, bool> custom;
    bool inCellXfs = false;
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        const auto token = reader.xml.tokenType();
        // Handled before the StartElement filter. Only xf elements inside cellXfs are cell styles,
        // because cellStyleXfs holds xf elements too.
        if (token == QXmlStreamReader::EndElement && reader.xml.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = reader.xml.name();
        const QXmlStreamAttributes attributes = reader.xml.attributes();
        if (name == QLatin1String("numFmt")) {
            custom.insert(attributes.value(QLatin1String("numFmtId")).toInt(),
                          isDateFormat(attributes.value(QLatin1String("formatCode")).toString()));
        } else if (name == QLatin1String("cellXfs")) {
            inCellXfs = true;
        } else if (inCellXfs && name == QLatin1String("xf")) {
            const int id = attributes.value(QLatin1String("numFmtId")).toInt();
            if (dates->size() >= XlsxReader::maxCells)
                return false;
            // The position in dates is the style index. For example, an xf with numFmtId 14 and no
            // custom 14 is a date; a custom 164 with "0.0%" is not.
            dates->append(custom.contains(id) ? custom.value(id) : isBuiltinDateFormat(id));
        }
    }
    return reader.ok();
}
