#pragma once

#include "transfer/LocalTimes.h"
#include "transfer/XlsxParse.h"

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>

// The value each cell's text stands for, given the workbook's shared
// strings, date styles and date system; counts the memory the kept values
// take, beside what the shared strings took.
class XlsxCellValues
{
public:
    XlsxCellValues(QVector<QString> strings, QVector<bool> dateStyles, bool date1904, qint64 kept);

    // An invalid QVariant when the cell keeps nothing (an empty shared string).
    QVariant value(XlsxParse::CellType type, int style, const QString &text);
    // Whether the cell read last named a shared text the file does not
    // hold (its value is invalid, like an empty cell's); clears it.
    bool takeMissingString()
    {
        const bool was = missingString;
        missingString = false;
        return was;
    }
    // Counts bytes more; false once all kept is over the reader's cap.
    bool charge(qint64 bytes);
    // Forgets the cells' values, for the sheet read again from its start.
    void startAgain();

private:
    QVariant sharedString(const QString &text);
    QVariant inlineText(const QString &text);
    QVariant number(int style, const QString &text);
    QVariant copy(const QString &text);

    QVector<QString> strings;
    QVector<bool> dateStyles;
    bool date1904;
    LocalTimes times;
    QSet<QString> repeated;
    qint64 keptBefore; // by the shared strings
    qint64 kept;
    bool missingString = false;
};
