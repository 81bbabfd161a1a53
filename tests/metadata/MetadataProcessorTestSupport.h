/*
 * Supplies what the processor tests upload and checks what they log. Entry and the column list
 * describe each test's entries and form. lines reduces the log file to its texts without time
 * stamps, or to one message naming the first line that breaks the log's format.
 */
#pragma once

// Helpers several of the metadata processor's test files share: the entries
// to upload, the columns of the test forms, the sample sheets and the log.
#include "rest/RestFolder.h"

#include <QFile>
#include <QMetaType>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

struct Entry
{
    QString path; // relative; a trailing "/" makes a folder
    int parent = -1;
    bool replacesDocument = false;
    bool replacesReservation = false;
};

inline const QStringList columns = {"Title", "Kind",   "Grade", "Empty", "Stars",    "Score",
                                    "Day",   "When",   "Later", "Pages", "Approved", "Price",
                                    "Start", "Street", "City",  "Change"};
// Index in columns, or -1 for a name not listed; col("Score") is 5.
inline int col(const QString &name)
{
    return columns.indexOf(name);
}

inline QString fixture(const char *name)
{
    return QStringLiteral(OVT_TEST_SOURCE_DIR "/metadata/data/") + QLatin1String(name);
}

inline RestFolder folder(int id, const QString &name, int links)
{
    return RestFolder("Folder", id, name, QString(), "documents", 0, 150, QString(), 0, 0, links, 0,
                      RestFolderAccess());
}

inline QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringList out;
    // The stamp "yyyy/MM/dd hh:mm " is 17 characters, which mid(17) then drops.
    const QRegularExpression stamp("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2} ");
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        // A single complaint in place of the lines makes any comparison fail and show the bad
        // line.
        if (!line.endsWith('\r'))
            return {"line without CRLF: " + QString::fromUtf8(line)};
        const QString text = QString::fromUtf8(line.chopped(1));
        if (!stamp.match(text).hasMatch())
            return {"line without date: " + text};
        out << text.mid(17);
    }
    return out;
}

// Lets Entry be a QTest data column.
Q_DECLARE_METATYPE(Entry)
