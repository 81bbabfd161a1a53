#include "FuzzEntries.h"

#include "transfer/XlsxReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <cstdlib>

namespace {

// Zip bytes can't be mutated far before every entry's checksum fails, so
// most inputs are the XML of the parts, split at NUL bytes: sheet, shared
// strings, styles, workbook. An input starting "PK" is read as the file.
QByteArray workbookOf(const QByteArray &input)
{
    const QList<QByteArray> given = input.split('\0');
    const auto part = [&](int i, const char *fallback) {
        return i < given.size() ? given.at(i) : QByteArray(fallback);
    };
    const struct
    {
        const char *name;
        QByteArray content;
    } parts[] = {
            {"_rels/.rels",
             R"(<Relationships><Relationship Id="rId1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
            {"xl/_rels/workbook.xml.rels",
             R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type="x/styles" Target="styles.xml"/></Relationships>)"},
            {"xl/worksheets/sheet1.xml", part(0, "<worksheet><sheetData/></worksheet>")},
            {"xl/sharedStrings.xml", part(1, "<sst/>")},
            {"xl/styles.xml", part(2, "<styleSheet/>")},
            {"xl/workbook.xml",
             part(3,
                  R"(<workbook><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)")},
    };
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        QuaZip zip(&buffer);
        if (!zip.open(QuaZip::mdCreate))
            abort();
        for (const auto &p : parts) {
            QuaZipFile file(&zip);
            // Stored, not deflated: the fuzzer's time goes to the reader.
            if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromLatin1(p.name)),
                           nullptr, 0, 0, 0))
                abort();
            file.write(p.content);
            file.close();
        }
        zip.close();
    }
    return buffer.data();
}

} // namespace

// Reads a workbook and its first cells: whatever the bytes, the reader ends
// with a sheet or an empty one, and an empty one has no cells. Row by row,
// the same bytes give the cells the reader keeps, and read whole only when
// the reader read them.
int fuzzXlsxReader(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QByteArray bytes = input.startsWith("PK") ? input : workbookOf(input);
    QBuffer buffer(&bytes);
    const XlsxReader reader(&buffer);
    for (int row = 1; row <= 4; ++row)
        for (int column = 1; column <= 4; ++column) {
            const QVariant value = reader.read(row, column);
            if (!reader.isLoaded() && value.isValid())
                abort();
            (void)value.toString();
        }
    QBuffer again(&bytes);
    int rows = 0;
    const XlsxReader::RowsRead read = XlsxReader::readRows(&again, [&](const XlsxReader::Row &row) {
        for (int i = 0; i < row.columns.size() && reader.isLoaded(); ++i) {
            // Compared as text: a NaN equals no value, not even itself.
            const QVariant kept = reader.read(row.number, row.columns.at(i));
            if (kept.userType() != row.values.at(i).userType() ||
                kept.toString() != row.values.at(i).toString())
                abort();
        }
        return ++rows < 64;
    });
    if (read == XlsxReader::RowsRead::Whole && !reader.isLoaded())
        abort();
    return 0;
}
