#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

class QIODevice;
class QuaZip;
class XlsxCellValues;

// Reads the cells of a workbook's active sheet (.xlsx) into memory. Only
// what the metadata import needs: values, no formatting. Any damaged or
// oversized file reads as an empty sheet.
class XlsxReader
{
public:
    // Limits against hostile files: bytes inflated from one part, cells kept,
    // and the memory the kept cells and texts take (with the parts read in
    // pieces, the reader stays well under 512 MB whatever the file holds).
    static constexpr qint64 maxPartBytes = 256 * 1024 * 1024;
    static constexpr int maxCells = 4 * 1000 * 1000;
    static constexpr qint64 maxKeptBytes = 256 * 1024 * 1024;

    explicit XlsxReader(const QString &path);
    // The same from a device open for reading (a workbook in memory).
    explicit XlsxReader(QIODevice *device);

    // True when the active sheet was read without error.
    bool isLoaded() const { return loaded; }
    // The value of a cell (row and column from 1): QString, double, bool,
    // QDate, QTime or QDateTime; an invalid QVariant for an empty cell.
    // Fastest in row-major order. Not for use from two threads at once.
    QVariant read(int row, int column) const;

private:
    void finishLoad(QuaZip &zip);
    bool load(QuaZip &zip);
    bool readSheet(QuaZip &zip, const QString &sheetPart, XlsxCellValues &values);
    void store(quint64 key, QVariant &&value);

    struct Cell
    {
        quint64 key; // row in the high half, column in the low half
        QVariant value;
    };
    bool loaded = false;
    bool sorted = true;
    // In document order, which is by row and column in every writer we know;
    // sorted once at the end otherwise. Looked up by binary search. Held in
    // blocks of a fixed size: a single array grown by doubling would copy
    // every cell again and again and hold up to twice their memory.
    static constexpr int blockBits = 12;
    static constexpr int blockSize = 1 << blockBits;
    const Cell &cellAt(int i) const { return blocks.at(i >> blockBits).at(i & (blockSize - 1)); }
    QVector<QVector<Cell>> blocks;
    int count = 0;
    mutable int next = 0; // the cell after the one read last
};
