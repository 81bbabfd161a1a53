#include "transfer/XlsxReader.h"

#include "transfer/XlsxCellValues.h"
#include "transfer/XlsxPackage.h"
#include "transfer/XlsxParse.h"
#include "transfer/XlsxPartReader.h"
#include "transfer/XlsxPartScanner.h"

#include <QXmlStreamReader>

#include <quazip.h>

#include <algorithm>
#include <memory>

using namespace XlsxParse;

namespace {

quint64 cellKey(int row, int column)
{
    return (quint64(quint32(row)) << 32) | quint32(column);
}

// The row a <row> start names: its own number, or the one after the last.
XlsxScan scanRow(const XlsxPartScanner &scanner, int *row, int *column)
{
    const XlsxPartScanner::Value r = scanner.attribute("r");
    if (r.size == 0) {
        ++*row;
    } else {
        *row = plainNumber(r.data, r.size, 9);
        if (*row < 0)
            return XlsxScan::GaveUp;
    }
    *column = 0;
    if (*row < 1 || *row > maxRow)
        return XlsxScan::Failed;
    return XlsxScan::Done;
}

// The place a cell's reference names ("AB12": letters, then up to seven
// digits), or the one after the last when it has none.
XlsxScan scanPlace(const XlsxPartScanner::Value &reference, int *row, int *column)
{
    if (reference.size == 0) {
        if (*row < 1 || ++*column > maxColumn)
            return XlsxScan::Failed;
        return XlsxScan::Done;
    }
    int c = 0;
    int i = 0;
    for (; i < reference.size && i < 4; ++i) {
        const char u = reference.data[i];
        if (u >= 'a' && u <= 'z')
            c = c * 26 + (u - 'a' + 1);
        else if (u >= 'A' && u <= 'Z')
            c = c * 26 + (u - 'A' + 1);
        else
            break;
    }
    const int r = plainNumber(reference.data + i, reference.size - i, 7);
    if (i == 0 || r < 0)
        return XlsxScan::GaveUp;
    if (c > maxColumn || r < 1 || r > maxRow)
        return XlsxScan::Failed;
    *row = r;
    *column = c;
    return XlsxScan::Done;
}

// The cell's children: <v> (value or a formula's cached result), <f> (the
// formula itself, not evaluated), <is> (inline text). False: give up.
bool scanCellValue(XlsxPartScanner &scanner, QString *text, bool *hasValue)
{
    *hasValue = false;
    int depth = 1;
    while (depth > 0) {
        switch (scanner.next()) {
        case XlsxPartScanner::EndElement:
            --depth;
            break;
        case XlsxPartScanner::StartElement: {
            const bool v = scanner.nameIs("v");
            if (v || scanner.nameIs("is")) {
                if (!scanner.collectText(!v, text))
                    return false;
                *hasValue = true;
            } else {
                ++depth;
            }
            break;
        }
        case XlsxPartScanner::Characters:
            break;
        case XlsxPartScanner::EndDocument:
        case XlsxPartScanner::GiveUp:
            return false;
        }
    }
    return true;
}

// One <c> through the scanner. Cell references, styles and row numbers are
// taken in their plain form only; others are left to the full reader.
template<class Keep>
XlsxScan scanCell(XlsxPartScanner &scanner, int *row, int *column, QString *text, const Keep &keep)
{
    // The attributes point into the scanner's buffer: taken before its children.
    const XlsxPartScanner::Value t = scanner.attribute("t");
    const XlsxPartScanner::Value s = scanner.attribute("s");
    const XlsxScan place = scanPlace(scanner.attribute("r"), row, column);
    if (place != XlsxScan::Done)
        return place;
    const CellType type = cellType(t.data, t.size);
    int style = 0;
    if (s.size > 0) {
        style = plainNumber(s.data, s.size, 9);
        if (style < 0)
            return XlsxScan::GaveUp;
    }
    bool hasValue = false;
    if (!scanCellValue(scanner, text, &hasValue))
        return XlsxScan::GaveUp;
    if (!hasValue || text->isEmpty())
        return XlsxScan::Done;
    return keep(*row, *column, type, style, *text) ? XlsxScan::Done : XlsxScan::Failed;
}

// The worksheet's cells through the scanner, each handed to keep(row,
// column, type, style, text), which is false once a cap is broken; the end
// of each row to endRow(), false to stop there.
template<class Keep, class EndRow>
XlsxScan scanSheet(XlsxPartScanner &scanner, const Keep &keep, const EndRow &endRow)
{
    QString text;
    text.reserve(256);
    int row = 0;
    int column = 0;
    for (;;) {
        const XlsxPartScanner::Token token = scanner.next();
        if (token == XlsxPartScanner::GiveUp)
            return XlsxScan::GaveUp;
        if (token == XlsxPartScanner::EndDocument)
            return XlsxScan::Done;
        if (token == XlsxPartScanner::EndElement && scanner.nameIs("sheetData"))
            return scanner.restIsUtf8() ? XlsxScan::Done : XlsxScan::GaveUp;
        if (token == XlsxPartScanner::EndElement && scanner.nameIs("row") && !endRow())
            return XlsxScan::Failed;
        if (token != XlsxPartScanner::StartElement)
            continue;
        XlsxScan step = XlsxScan::Done;
        if (scanner.nameIs("row"))
            step = scanRow(scanner, &row, &column);
        else if (scanner.nameIs("c"))
            step = scanCell(scanner, &row, &column, &text, keep);
        if (step != XlsxScan::Done)
            return step;
    }
}

// The full reader's counterpart of scanRow.
bool readRow(const QXmlStreamReader &xml, int *row, int *column)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    QStringRef r;
    for (const QXmlStreamAttribute &attribute : attributes)
        if (named(attribute.qualifiedName(), "r")) {
            r = attribute.value();
            break;
        }
    *row = r.isEmpty() ? *row + 1 : toInt(r);
    *column = 0;
    return *row >= 1 && *row <= maxRow;
}

// A <c>'s place, type and style. Only plain values leave this function: a
// copy of the attributes kept across readNext() makes the parser copy its
// own for every element. One pass over them instead of a search for each
// name.
bool readCellStart(const QXmlStreamReader &xml, int *row, int *column, CellType *type, int *style)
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
        if (*row < 1 || ++*column > maxColumn)
            return false;
    } else if (!parseReference(reference, row, column)) {
        return false;
    }
    *type = cellType(t);
    *style = s.isEmpty() ? 0 : toInt(s);
    return true;
}

// The full reader's counterpart of scanCellValue.
bool readCellValue(XlsxPartReader &reader, QString *text, bool *hasValue)
{
    *hasValue = false;
    int depth = 1;
    while (depth > 0) {
        const auto t = reader.next();
        if (t == QXmlStreamReader::Invalid)
            return false;
        if (t == QXmlStreamReader::EndElement) {
            --depth;
        } else if (t == QXmlStreamReader::StartElement) {
            const bool v = named(reader.xml.name(), "v");
            if (v || named(reader.xml.name(), "is")) {
                if (!reader.collectText(!v, text))
                    return false;
                *hasValue = true;
            } else {
                ++depth;
            }
        }
    }
    return true;
}

// The worksheet's cells through QXmlStreamReader, handed to keep and
// endRow as scanSheet hands them.
template<class Keep, class EndRow>
bool readSheetFully(XlsxPartReader &reader, const Keep &keep, const EndRow &endRow)
{
    const QXmlStreamReader &xml = reader.xml;
    QString text;
    int row = 0;
    int column = 0;
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        const auto token = xml.tokenType();
        if (token == QXmlStreamReader::EndElement && named(xml.name(), "sheetData"))
            break;
        if (token == QXmlStreamReader::EndElement && named(xml.name(), "row") && !endRow())
            return false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (named(xml.name(), "row")) {
            if (!readRow(xml, &row, &column))
                return false;
            continue;
        }
        if (!named(xml.name(), "c"))
            continue;
        CellType type = CellType::Number;
        int style = 0;
        bool hasValue = false;
        if (!readCellStart(xml, &row, &column, &type, &style) ||
            !readCellValue(reader, &text, &hasValue))
            return false;
        if (!hasValue || text.isEmpty())
            continue; // a styled blank
        if (!keep(row, column, type, style, text))
            return false;
    }
    return reader.ok();
}

// The package's parts up to the active sheet: the name of its part and what
// its cells' texts stand for. Null for a damaged or oversized package.
std::unique_ptr<XlsxCellValues> openPackage(QuaZip &zip, QString *sheetPart)
{
    if (!zip.open(QuaZip::mdUnzip))
        return nullptr;
    XlsxPackage package(zip);
    if (!package.open())
        return nullptr;
    // What the strings and cells kept cost, held under a cap: the part caps
    // alone would let a sheet of short texts take several times their size.
    qint64 kept = 0;
    QVector<QString> strings;
    if (!package.readSharedStrings(&strings, &kept))
        return nullptr;
    QVector<bool> dateStyles;
    if (!package.readStyles(&dateStyles))
        return nullptr;
    *sheetPart = package.sheetPart();
    return std::make_unique<XlsxCellValues>(std::move(strings), std::move(dateStyles),
                                            package.date1904(), kept);
}

// The sheet's cells through the scanner, and again from the start by the
// full reader (after startAgain()) when the scanner gives up.
template<class Keep, class EndRow, class StartAgain>
bool scanSheetPart(QuaZip &zip, const QString &sheetPart, const Keep &keep, const EndRow &endRow,
                   const StartAgain &startAgain)
{
    {
        XlsxPartReader reader(zip, sheetPart);
        if (!reader.ok())
            return false;
        XlsxPartScanner scanner(reader);
        const XlsxScan result = scanSheet(scanner, keep, endRow);
        if (result != XlsxScan::GaveUp)
            return result == XlsxScan::Done;
    }
    startAgain();
    XlsxPartReader reader(zip, sheetPart);
    if (!reader.ok())
        return false;
    return readSheetFully(reader, keep, endRow);
}

} // namespace

XlsxReader::XlsxReader(const QString &path)
{
    QuaZip zip(path);
    finishLoad(zip);
}

XlsxReader::XlsxReader(QIODevice *device)
{
    QuaZip zip(device);
    finishLoad(zip);
}

void XlsxReader::finishLoad(QuaZip &zip)
{
    loaded = load(zip);
    if (!loaded) {
        blocks.clear();
        count = 0;
        return;
    }
    if (!sorted) {
        QVector<Cell> all;
        all.reserve(count);
        for (QVector<Cell> &block : blocks)
            for (Cell &cell : block)
                all.append(std::move(cell));
        std::stable_sort(all.begin(), all.end(),
                         [](const Cell &a, const Cell &b) { return a.key < b.key; });
        blocks.clear();
        count = 0;
        for (Cell &cell : all)
            store(cell.key, std::move(cell.value));
        sorted = true;
    }
}

void XlsxReader::store(quint64 key, QVariant &&value)
{
    if (count > 0 && cellAt(count - 1).key >= key)
        sorted = false;
    if ((count & (blockSize - 1)) == 0) {
        blocks.append(QVector<Cell>());
        blocks.last().reserve(blockSize);
    }
    blocks.last().append({key, std::move(value)});
    ++count;
}

QVariant XlsxReader::read(int row, int column) const
{
    if (row < 1 || column < 1)
        return QVariant();
    const quint64 key = cellKey(row, column);
    // Reads go row by row, cell by cell: the wanted cell is usually the one
    // found last or the next; a search only otherwise.
    int i = next;
    if (i > 0 && i <= count && cellAt(i - 1).key == key) {
        --i;
    } else if (!(i < count && cellAt(i).key == key)) {
        int low = 0;
        int high = count;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (cellAt(middle).key < key)
                low = middle + 1;
            else
                high = middle;
        }
        i = low;
    }
    if (i >= count || cellAt(i).key != key) {
        next = i;
        return QVariant();
    }
    next = i + 1;
    return cellAt(i).value;
}

bool XlsxReader::load(QuaZip &zip)
{
    QString sheetPart;
    const std::unique_ptr<XlsxCellValues> values = openPackage(zip, &sheetPart);
    return values && readSheet(zip, sheetPart, *values);
}

bool XlsxReader::readSheet(QuaZip &zip, const QString &sheetPart, XlsxCellValues &values)
{
    // Keeps the value a cell's text stands for; false once a cap is broken.
    const auto keep = [&](int row, int column, CellType type, int style, const QString &text) {
        QVariant cell = values.value(type, style, text);
        if (!cell.isValid())
            return true;
        const bool withinMemory = values.charge(sizeof(Cell));
        if (count >= maxCells || !withinMemory)
            return false;
        store(cellKey(row, column), std::move(cell));
        return true;
    };
    return scanSheetPart(
            zip, sheetPart, keep, [] { return true; },
            [&] {
                blocks.clear();
                count = 0;
                sorted = true;
                values.startAgain();
            });
}

XlsxReader::RowsRead XlsxReader::readRows(const QString &path, const RowTaker &take)
{
    QuaZip zip(path);
    return streamRows(zip, take);
}

XlsxReader::RowsRead XlsxReader::readRows(QIODevice *device, const RowTaker &take)
{
    QuaZip zip(device);
    return streamRows(zip, take);
}

// The rows of one sheet as they stream past. Cells are gathered into a row,
// which is handed on whole at its end (or when a cell of another row
// comes), so a fault after a row's end keeps that row. The limits count as
// if the sheet were kept, so a file reads alike both ways. When the scanner
// gives up, the full reader reads the sheet again from its start and the
// rows already handed on are passed over.
class XlsxReader::RowStream
{
public:
    RowStream(XlsxCellValues &values, const RowTaker &take) : values(values), take(take) { }

    bool keep(int r, int column, CellType type, int style, const QString &text)
    {
        QVariant cell = values.value(type, style, text);
        const bool missing = values.takeMissingString();
        if (!cell.isValid() && !missing)
            return true;
        const quint64 key = cellKey(r, column);
        // Out of order (no writer we know does it): the rows handed on
        // can't be taken back, so the sheet ends here.
        if (key <= last)
            return false;
        last = key;
        const bool withinMemory = values.charge(sizeof(Cell));
        if (cells++ >= maxCells || !withinMemory)
            return false;
        if (r != row.number && !hand())
            return false;
        row.number = r;
        if (missing) {
            row.missingStrings.append(column);
            return true;
        }
        row.columns.append(column);
        row.values.append(std::move(cell));
        return true;
    }

    // False once the taker stopped.
    bool hand()
    {
        if (row.columns.isEmpty() && row.missingStrings.isEmpty())
            return true;
        if (passOver > 0) {
            --passOver;
        } else {
            ++handed;
            stopped = !take(row);
        }
        clearRow();
        return !stopped;
    }

    void startAgain()
    {
        clearRow();
        row.number = 0;
        last = 0;
        cells = 0;
        passOver = handed;
        values.startAgain();
    }

    bool stopped = false;

private:
    void clearRow()
    {
        row.columns.resize(0);
        row.values.resize(0);
        row.missingStrings.resize(0);
    }

    XlsxCellValues &values;
    const RowTaker &take;
    Row row;
    quint64 last = 0; // the key of the cell kept last
    int cells = 0;
    int handed = 0;
    int passOver = 0;
};

XlsxReader::RowsRead XlsxReader::streamRows(QuaZip &zip, const RowTaker &take)
{
    QString sheetPart;
    const std::unique_ptr<XlsxCellValues> values = openPackage(zip, &sheetPart);
    if (!values)
        return RowsRead::Failed;
    RowStream stream(*values, take);
    const bool read = scanSheetPart(
            zip, sheetPart,
            [&](int r, int column, CellType type, int style, const QString &text) {
                return stream.keep(r, column, type, style, text);
            },
            [&] { return stream.hand(); }, [&] { stream.startAgain(); });
    if (stream.stopped)
        return RowsRead::Stopped;
    if (!read)
        return RowsRead::Failed;
    return stream.hand() ? RowsRead::Whole : RowsRead::Stopped;
}

QVariant XlsxReader::Row::value(int column) const
{
    const auto found = std::lower_bound(columns.cbegin(), columns.cend(), column);
    if (found == columns.cend() || *found != column)
        return QVariant();
    return values.at(int(found - columns.cbegin()));
}
