#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

// The INI text of the synch state files, read and written as QSettings
// (IniFormat, no codec) does, without holding a large file's keys as objects:
// a section's lines stay as the file has them until a value is asked for.
namespace SynchIni {

QByteArray escapedKey(const QString &key);
QString unescapedKey(const QByteArray &key);
// A string value as QSettings writes it, and back; a list reads as empty.
QByteArray escapedValue(const QString &value);
QString unescapedValue(const QByteArray &value);

// Calls section with the unescaped name and the lines of each section of
// text, in order; keys outside any section and "[General]" come with a
// null name.
void forEachSection(
        const QByteArray &text,
        const std::function<void(const QString &name, const QByteArray &lines)> &section);
// Whether lines hold any key.
bool hasKeys(const QByteArray &lines);
// The value of key in one section's lines (the last one there); null when
// there is none.
QString value(const QByteArray &lines, const QString &key);
// The values of keys in one section's lines, as value() gives each, read in
// one pass.
QStringList values(const QByteArray &lines, std::initializer_list<QString> keys);
// lines without those of the given keys.
QByteArray withoutKeys(const QByteArray &lines, const QStringList &keys);
// lines as a save writes them, as the settings class does: each line once
// with one line end, no blank line, no comment.
QByteArray compacted(const QByteArray &lines);
// One "key=value" line, ending with a line feed.
QByteArray line(const QString &key, const QString &value);
// The "[name]" line that starts a section, ending with a line feed.
QByteArray sectionHeader(const QString &name);

} // namespace SynchIni
