#include "HeaderMap.h"

namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// The first block is large enough for the usual fields: one allocation.
const int firstBlock = 256;

} // namespace

bool HeaderMap::sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

void HeaderMap::add(std::string_view name, std::string_view value)
{
    if (text.isEmpty())
        text.reserve(firstBlock);
    Field field{text.size(), int(name.size()), text.size() + int(name.size()), int(value.size())};
    text.append(name.data(), int(name.size()));
    text.append(value.data(), int(value.size()));
    fields.append(field);
}

void HeaderMap::remove(std::string_view name)
{
    int kept = 0;
    for (int i = 0; i < fields.size(); ++i) {
        if (!sameName(nameOf(fields[i]), name))
            fields[kept++] = fields[i];
    }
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
    while (ascii < size && chars[ascii].unicode() < 0x80)
        ++ascii;
    if (ascii < size) {
        add(name, bytesView(value.toUtf8()));
        return;
    }
    // Header text is nearly always ASCII: copy it straight into the block.
    add(name, std::string_view());
    text.resize(text.size() + size);
    char *to = text.data() + fields.back().value;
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
        if (found)
            out->append(", ");
        else
            out->clear();
        out->append(value.data(), int(value.size()));
        found = true;
    }
    return found;
}

bool HeaderMap::valueContains(std::string_view name, std::string_view word) const
{
    for (const Field &field : fields) {
        if (!sameName(nameOf(field), name))
            continue;
        const std::string_view value = valueOf(field);
        for (size_t i = 0; i + word.size() <= value.size(); ++i) {
            if (sameName(value.substr(i, word.size()), word))
                return true;
        }
    }
    return false;
}

int HeaderMap::lineBytes() const
{
    int size = 0;
    for (const Field &field : fields)
        size += field.nameSize + field.valueSize + 4;
    return size;
}

void HeaderMap::appendLines(QByteArray *out) const
{
    for (const Field &field : fields) {
        out->append(text.constData() + field.name, field.nameSize);
        out->append(": ", 2);
        out->append(text.constData() + field.value, field.valueSize);
        out->append("\r\n", 2);
    }
}
