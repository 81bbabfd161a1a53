#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class QuaZip;

// The parts of a workbook package the reader takes, found through the
// package's relationships: the workbook, its active sheet, the shared
// strings and the styles (which of them show dates).
class XlsxPackage
{
public:
    explicit XlsxPackage(QuaZip &zip) : zip(zip) { }

    // Reads the workbook and finds the parts; false when there is no
    // readable workbook or active sheet. The zip is open.
    bool open();

    const QString &sheetPart() const { return sheet; }
    // Whether date serials count from 1904 rather than 1900.
    bool date1904() const { return dates1904; }

    // The shared strings, none when the package has none; kept grows by
    // what they cost in memory. False for a damaged or oversized part.
    bool readSharedStrings(QVector<QString> *strings, qint64 *kept);
    // Whether each cell style (index = the cell's "s") shows a date or time.
    bool readStyles(QVector<bool> *dates);

private:
    bool readWorkbook(const QString &workbookPart, QStringList *sheetIds, int *activeTab);

    QuaZip &zip;
    QString sheet;
    QString stringsPart;
    QString stylesPart;
    bool dates1904 = false;
};
