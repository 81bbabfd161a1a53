#include "ListingScan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cctype>
#include <cstring>

namespace {

// Qt's limit: the top level counts as 1.
constexpr int maxDepth = 1024;

// FNV-1a over a key's UTF-16 units.
constexpr uint hashStart = 2166136261u;
constexpr uint hashPrime = 16777619u;

uint hashed(uint hash, char16_t unit)
{
    return (hash ^ unit) * hashPrime;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// The UTF-16 units of a checked key, as Qt reads it.
struct KeyUnits
{
    const char *at; // after the opening quote
    char16_t pending = 0;

    bool next(char16_t *unit)
    {
        if (pending) {
            *unit = pending;
            pending = 0;
            return true;
        }
        const auto c = static_cast<unsigned char>(*at);
        if (c == '"')
            return false;
        if (c == '\\')
            *unit = escaped();
        else
            decoded(c, unit);
        return true;
    }

private:
    // The unit of the escape at `at`, which then stands behind it.
    char16_t escaped()
    {
        const char escape = at[1];
        at += 2;
        switch (escape) {
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'u':
            at += 4;
            return char16_t(hexValue(at[-4]) << 12 | hexValue(at[-3]) << 8 | hexValue(at[-2]) << 4 |
                            hexValue(at[-1]));
        default:
            return char16_t(escape);
        }
    }

    // The UTF-8 sequence starting with c: one unit, or a surrogate pair
    // whose second unit is pending.
    void decoded(unsigned char c, char16_t *unit)
    {
        char32_t code = c;
        int more = 0;
        if (c >= 0xf0) {
            code = c & 0x07;
            more = 3;
        } else if (c >= 0xe0) {
            code = c & 0x0f;
            more = 2;
        } else if (c >= 0xc0) {
            code = c & 0x1f;
            more = 1;
        }
        ++at;
        for (; more > 0; --more, ++at)
            code = code << 6 | (static_cast<unsigned char>(*at) & 0x3f);
        if (code >= 0x10000) {
            code -= 0x10000;
            *unit = char16_t(0xd800 + (code >> 10));
            pending = char16_t(0xdc00 + (code & 0x3ff));
        } else {
            *unit = char16_t(code);
        }
    }
};

// Two checked keys (after their opening quotes), compared as they read.
bool sameUnits(const char *a, const char *b)
{
    KeyUnits left{a};
    KeyUnits right{b};
    for (;;) {
        char16_t l = 0;
        char16_t r = 0;
        const bool hasLeft = left.next(&l);
        const bool hasRight = right.next(&r);
        if (!hasLeft || !hasRight)
            return hasLeft == hasRight;
        if (l != r)
            return false;
    }
}

} // namespace

ListingScan::ListingScan(const QByteArray &bytes, bool spans)
    : m_data(bytes.constData()), m_size(bytes.size()), m_spans(spans)
{
    // A byte order mark is passed over, as the full parser does.
    if (m_size >= 3 && std::memcmp(m_data, "\xef\xbb\xbf", 3) == 0)
        m_at = 3;
    skipSpace();
    if (m_at < m_size && m_data[m_at] == '{')
        valid = object(1, true);
    else
        valid = value(0);
    if (valid) {
        skipSpace();
        valid = m_at == m_size;
    }
    isObject = valid && isObject;
    if (!isObject) {
        hasResult = false;
        hasItems = false;
        items.clear();
    }
}

bool ListingScan::valueAt(const QByteArray &bytes, const Span &span, QJsonValue *value)
{
    QJsonParseError error;
    // An object, the common element, is parsed where it lies; any other
    // value is wrapped in an array first, as the parser wants one or an object.
    if (span.end > span.begin && bytes.at(span.begin) == '{') {
        const QJsonDocument document = QJsonDocument::fromJson(
                QByteArray::fromRawData(bytes.constData() + span.begin, span.end - span.begin),
                &error);
        if (error.error != QJsonParseError::NoError)
            return false;
        *value = document.object();
        return true;
    }
    QByteArray wrapped;
    wrapped.reserve(span.end - span.begin + 2);
    wrapped.append('[').append(bytes.constData() + span.begin, span.end - span.begin).append(']');
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    *value = document.array().at(0);
    return true;
}

void ListingScan::skipSpace()
{
    while (m_at < m_size &&
           (m_data[m_at] == ' ' || m_data[m_at] == '\t' || m_data[m_at] == '\n' ||
            m_data[m_at] == '\r'))
        ++m_at;
}

bool ListingScan::literal(const char *word)
{
    for (; *word; ++word, ++m_at) {
        if (m_at >= m_size || m_data[m_at] != *word)
            return false;
    }
    return true;
}

int ListingScan::digits()
{
    const int start = m_at;
    while (m_at < m_size && isDigit(m_data[m_at]))
        ++m_at;
    return m_at - start;
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, and a value that
// converts to a finite double ("1e400" doesn't, and Qt refuses it).
bool ListingScan::number()
{
    const int start = m_at;
    bool whole = true;
    if (m_data[m_at] == '-')
        ++m_at;
    int count = 0;
    if (m_at < m_size && m_data[m_at] == '0') {
        ++m_at;
        count = 1;
    } else {
        count = digits();
        if (count == 0)
            return false;
    }
    if (m_at < m_size && m_data[m_at] == '.') {
        whole = false;
        ++m_at;
        if (digits() == 0)
            return false;
    }
    if (m_at < m_size && (m_data[m_at] == 'e' || m_data[m_at] == 'E')) {
        whole = false;
        ++m_at;
        if (m_at < m_size && (m_data[m_at] == '+' || m_data[m_at] == '-'))
            ++m_at;
        if (digits() == 0)
            return false;
    }
    // A short whole number always converts; only the rest is converted here.
    if (whole && count <= 18)
        return true;
    bool ok = false;
    QByteArray::fromRawData(m_data + start, m_at - start).toDouble(&ok);
    return ok;
}

// At the opening quote: no control characters, only JSON's escapes. A key
// is hashed as it is read; one with an escape or a character beyond ASCII
// is hashed again as it reads.
template<bool IsKey>
bool ListingScan::string(Key *key)
{
    ++m_at;
    [[maybe_unused]] const int begin = m_at;
    [[maybe_unused]] uint hash = hashStart;
    [[maybe_unused]] bool plain = true;
    while (m_at < m_size) {
        const auto c = static_cast<unsigned char>(m_data[m_at++]);
        if (c == '"') {
            if constexpr (IsKey) {
                *key = Key{begin, m_at - 1 - begin, hash, plain};
                if (!plain) {
                    key->hash = hashStart;
                    KeyUnits units{m_data + begin};
                    char16_t unit = 0;
                    while (units.next(&unit))
                        key->hash = hashed(key->hash, unit);
                }
            }
            return true;
        }
        if (c < 0x20)
            return false;
        if (c != '\\') {
            if constexpr (IsKey) {
                hash = hashed(hash, c);
                plain = plain && c < 0x80;
            }
            continue;
        }
        if constexpr (IsKey)
            plain = false;
        if (m_at >= m_size)
            return false;
        switch (m_data[m_at++]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            break;
        case 'u':
            for (int i = 0; i < 4; ++i, ++m_at) {
                if (m_at >= m_size || !std::isxdigit(static_cast<unsigned char>(m_data[m_at])))
                    return false;
            }
            break;
        default:
            return false;
        }
    }
    return false;
}

bool ListingScan::value(int depth)
{
    skipSpace();
    if (m_at >= m_size)
        return false;
    switch (m_data[m_at]) {
    case '{':
        return object(depth + 1, false);
    case '[':
        return array(depth + 1, nullptr);
    case '"':
        return string<false>(nullptr);
    case 't':
        return literal("true");
    case 'f':
        return literal("false");
    case 'n':
        return literal("null");
    case '-':
        return number();
    default:
        return isDigit(m_data[m_at]) && number();
    }
}

bool ListingScan::sameKeys(const Key &a, const Key &b) const
{
    if (a.plain && b.plain)
        return a.length == b.length &&
                std::memcmp(m_data + a.begin, m_data + b.begin, size_t(a.length)) == 0;
    return sameUnits(m_data + a.begin, m_data + b.begin);
}

// The keys of the object that ends, from the given place in m_keys on: none
// may be written twice. One pass puts each into a small open-addressing set,
// so an object of any size costs in proportion to its keys.
bool ListingScan::keysDistinct(int first)
{
    const int count = m_keys.size() - first;
    if (count < 2) {
        m_keys.resize(first);
        return true;
    }
    int size = 8;
    while (size < 2 * count)
        size *= 2;
    const uint mask = uint(size - 1);
    m_slots.fill(-1, size);
    int twice = -1;
    for (int i = first; i < m_keys.size() && twice < 0; ++i) {
        const Key &key = m_keys.at(i);
        for (uint slot = key.hash & mask;; slot = (slot + 1) & mask) {
            const int seen = m_slots.at(int(slot));
            if (seen < 0) {
                m_slots[int(slot)] = i;
                break;
            }
            if (m_keys.at(seen).hash == key.hash && sameKeys(m_keys.at(seen), key)) {
                twice = i;
                break;
            }
        }
    }
    if (twice < 0) {
        m_keys.resize(first);
        return true;
    }
    duplicate = true;
    duplicateItem = m_item;
    KeyUnits units{m_data + m_keys.at(twice).begin};
    char16_t unit = 0;
    while (units.next(&unit))
        duplicateKey.append(QChar(unit));
    m_keys.resize(first);
    return false;
}

// A key written with escapes is compared as it reads.
bool ListingScan::keyIs(const Key &key, const char *name) const
{
    const int length = int(std::strlen(name));
    if (key.plain)
        return key.length == length && std::memcmp(m_data + key.begin, name, size_t(length)) == 0;
    KeyUnits units{m_data + key.begin};
    char16_t unit = 0;
    int i = 0;
    while (units.next(&unit)) {
        if (i >= length || unit != char16_t(static_cast<unsigned char>(name[i])))
            return false;
        ++i;
    }
    return i == length;
}

bool ListingScan::tooDeepAt(int depth)
{
    if (depth <= maxDepth)
        return false;
    tooDeep = true;
    return true;
}

// At the opening brace; top is the body's own object.
bool ListingScan::object(int depth, bool top)
{
    if (tooDeepAt(depth))
        return false;
    if (top)
        isObject = true;
    const int firstKey = m_keys.size();
    ++m_at;
    skipSpace();
    if (m_at < m_size && m_data[m_at] == '}') {
        ++m_at;
        return true;
    }
    for (;;) {
        skipSpace();
        if (m_at >= m_size || m_data[m_at] != '"')
            return false;
        Key key{};
        if (!string<true>(&key))
            return false;
        m_keys.append(key);
        skipSpace();
        if (m_at >= m_size || m_data[m_at] != ':')
            return false;
        ++m_at;
        skipSpace();
        const int start = m_at;
        const bool isItems = top && keyIs(key, "Items");
        if (isItems && m_at < m_size && m_data[m_at] == '[') {
            if (!array(depth + 1, &items))
                return false;
            hasItems = true;
        } else if (!value(depth)) {
            return false;
        }
        if (isItems)
            hasItemsKey = true;
        if (top && keyIs(key, "Result")) {
            hasResult = true;
            result = Span{start, m_at};
        }
        skipSpace();
        if (m_at >= m_size)
            return false;
        if (m_data[m_at] == '}') {
            ++m_at;
            return keysDistinct(firstKey);
        }
        if (m_data[m_at] != ',')
            return false;
        ++m_at;
    }
}

// At the opening bracket; the elements' places go to spans when given (the
// "Items" of the top object).
bool ListingScan::array(int depth, QVector<Span> *spans)
{
    if (tooDeepAt(depth))
        return false;
    ++m_at;
    skipSpace();
    if (m_at < m_size && m_data[m_at] == ']') {
        ++m_at;
        return true;
    }
    int count = 0;
    for (;;) {
        skipSpace();
        const int start = m_at;
        if (spans)
            m_item = ++count;
        if (!value(depth))
            return false;
        if (spans) {
            m_item = 0;
            if (m_spans)
                spans->append(Span{start, m_at});
        }
        skipSpace();
        if (m_at >= m_size)
            return false;
        if (m_data[m_at] == ']') {
            ++m_at;
            return true;
        }
        if (m_data[m_at] != ',')
            return false;
        ++m_at;
    }
}

namespace {

// Past the run of ASCII at at, eight bytes at a time: most answers are ASCII
// and every one is checked before it is read.
const unsigned char *pastAscii(const unsigned char *at, const unsigned char *end)
{
    constexpr quint64 highBits = 0x8080808080808080ULL;
    while (end - at >= 8) {
        quint64 word;
        std::memcpy(&word, at, sizeof word);
        if (word & highBits)
            break;
        at += 8;
    }
    while (at < end && *at < 0x80)
        ++at;
    return at;
}

} // namespace

bool ListingScan::isUtf8(const QByteArray &bytes)
{
    const auto *at = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *const end = at + bytes.size();
    while (at < end) {
        at = pastAscii(at, end);
        if (at == end)
            break;
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // The bounds of the second byte exclude overlong forms, surrogates
        // and code points beyond U+10FFFF.
        int more = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            more = 1;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            more = 2;
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            more = 3;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        } else {
            return false;
        }
        if (end - at <= more || at[1] < low || at[1] > high)
            return false;
        for (int i = 2; i <= more; ++i) {
            if (at[i] < 0x80 || at[i] > 0xbf)
                return false;
        }
        at += more + 1;
    }
    return true;
}
