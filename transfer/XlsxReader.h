#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

class QIODevice;
class QuaZip;
class XlsxCellValues;

// Reads the cells of a workbook's active sheet (.xlsx): into memory, or row
// by row without keeping the sheet (readRows). Only what the metadata import
// needs: values, no formatting. Into memory, any damaged or oversized file
// reads as an empty sheet; row by row, the rows end where the fault is found.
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

    // One row as readRows hands it on: its number and the cells that have a
    // value, by column.
    struct Row
    {
        int number = 0;
        QVector<int> columns; // ascending
        QVector<QVariant> values;
        // Cells that name a shared text the file does not hold (ascending):
        // no value, told apart from an empty cell.
        QVector<int> missingStrings;
        // The value of a cell, as read() gives it.
        QVariant value(int column) const;
    };
    // Stopped: take returned false. Failed: the file is damaged or past a
    // limit, or its cells are out of order; the rows before it were handed on.
    enum class RowsRead { Whole, Stopped, Failed };
    using RowTaker = std::function<bool(const Row &)>;
    // Hands the active sheet's rows with cells to take, one at a time in the
    // file's order, as the sheet streams past: memory holds one row, not the
    // sheet. The limits above hold for the whole sheet as for the reader.
    static RowsRead readRows(const QString &path, const RowTaker &take);
    static RowsRead readRows(QIODevice *device, const RowTaker &take);

private:
    class RowStream;
    static RowsRead streamRows(QuaZip &zip, const RowTaker &take);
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
