/*
 * Keeps header fields as offsets into one byte block plus a list of Field records in arrival
 * order. Removing a field drops only its record; its bytes stay in the block. Every lookup scans
 * all records and compares names with sameName. writeLines copies the fields out in record order
 * into a buffer sized by lineBytes.
 */
#include "HeaderMap.h"

#include <cstring>

// The block doubles as it fills: many fields cost a few copies, not one each.
char *HeaderMap::grow(int by)
{
    // The new bytes go at the old end, so the returned pointer is valid only until the next grow.
    const int at = text.size();
    if (at + by > text.capacity())
        text.reserve(qMax(at + by, 2 * text.capacity()));
    text.resize(at + by);
    return text.data() + at;
}

void HeaderMap::add(std::string_view name, std::string_view value)
{
    const int at = text.size();
    // The record holds offsets, not pointers, so it stays valid when grow moves the block.
    const Field field{at, int(name.size()), at + int(name.size()), int(value.size())};
    char *to = grow(field.nameSize + field.valueSize);
    // An empty view may hold no pointer at all.
    if (!name.empty())
        memcpy(to, name.data(), name.size());
    if (!value.empty())
        memcpy(to + name.size(), value.data(), value.size());
    fields.append(field);
}

void HeaderMap::remove(std::string_view name)
{
    // Compacts in place, keeping the order of the remaining fields.
    int kept = 0;
    for (int i = 0; i < fields.size(); ++i) {
        if (!sameName(nameOf(fields[i]), name))
            fields[kept++] = fields[i];
    }
    if (kept < fields.size())
        fields.resize(kept);
}

void HeaderMap::set(std::string_view name, std::string_view value)
{
    remove(name);
    add(name, value);
}

void HeaderMap::setText(std::string_view name, const QString &value)
{
    remove(name);
    const int size = value.size();
    const QChar *chars = value.constData();
    int ascii = 0;
    // Counts the leading ASCII characters; a single non-ASCII one sends the whole value through
    // UTF-8.
    while (ascii < size && chars[ascii].unicode() < 0x80)
        ++ascii;
    if (ascii < size) {
        // The temporary UTF-8 array lives until add has copied it.
        add(name, bytesView(value.toUtf8()));
        return;
    }
    // Header text is nearly always ASCII: copy it straight into the block.
    add(name, std::string_view());
    char *to = grow(size);
    for (int i = 0; i < size; ++i)
        to[i] = char(chars[i].unicode());
    fields.back().valueSize = size;
}

bool HeaderMap::contains(std::string_view name) const
{
    for (const Field &field : fields) {
        if (sameName(nameOf(field), name))
            return true;
    }
    return false;
}

bool HeaderMap::value(std::string_view name, QByteArray *out) const
{
    bool found = false;
    for (const Field &field : fields) {
        if (!sameName(nameOf(field), name))
            continue;
        const std::string_view value = valueOf(field);
        // Example: fields "a" and "b" give "a, b"; the caller's array is cleared only at the first
        // match.
        if (found)
            out->append(", ");
        else
            out->clear();
        out->append(value.data(), int(value.size()));
        found = true;
    }
    return found;
}

bool HeaderMap::holds(std::string_view value, std::string_view word)
{
    // An empty word counts as present in any value.
    if (word.empty())
        return true;
    const char first = lower(word.front());
    // Matches anywhere in the value, not at word boundaries; the first byte is checked before the
    // full comparison.
    for (size_t i = 0; i + word.size() <= value.size(); ++i) {
        if (lower(value[i]) == first && sameName(value.substr(i, word.size()), word))
            return true;
    }
    return false;
}

bool HeaderMap::valueContains(std::string_view name, std::string_view word) const
{
    for (const Field &field : fields) {
        if (sameName(nameOf(field), name) && holds(valueOf(field), word))
            return true;
    }
    return false;
}

void HeaderMap::connectionWords(bool *keepAlive, bool *close) const
{
    *keepAlive = false;
    *close = false;
    for (const Field &field : fields) {
        if (!sameName(nameOf(field), "Connection"))
            continue;
        *keepAlive = *keepAlive || holds(valueOf(field), "keep-alive");
        *close = *close || holds(valueOf(field), "close");
    }
}

int HeaderMap::lineBytes() const
{
    int size = 0;
    // The 4 bytes are the ": " separator and the closing "\r\n".
    for (const Field &field : fields)
        size += field.nameSize + field.valueSize + 4;
    return size;
}

// The caller must supply lineBytes() bytes from `to` on.
char *HeaderMap::writeLines(char *to) const
{
    const char *from = text.constData();
    for (const Field &field : fields) {
        memcpy(to, from + field.name, size_t(field.nameSize));
        to += field.nameSize;
        memcpy(to, ": ", 2);
        memcpy(to + 2, from + field.value, size_t(field.valueSize));
        to += 2 + field.valueSize;
        memcpy(to, "\r\n", 2);
        to += 2;
    }
    return to;
}
