#pragma once

#include <QFile>
#include <QString>

// A new file beside path that replaces it only when whole: readable by its
// owner only while it is written, it takes its final mode just before it is
// renamed over path (RegularFile::keepModeOf). Removed unless committed, so
// a failed or cancelled write leaves the old file as it was.
class ReplacementFile
{
public:
    explicit ReplacementFile(QString path);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Makes the new file, open for writing unbuffered; false with
    // errorString() when it can't be made, or path is a folder or a file
    // the user may not write.
    bool open();
    QFile &file() { return m_file; }
    // Syncs the new file, gives it its final mode and renames it over path;
    // false with errorString() when any of that failed (the new file is
    // then removed).
    bool commit();
    // Removes the new file.
    void cancel();
    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_temporary;
    QFile m_file;
    QString m_error;
};
