#include "JSONParser.h"

#include "RestException.h"
#include "UnreadableAnswerException.h"
#include "base/DateText.h"
#include "base/TextCase.h"
#include "rest/MetaDataModel.h"
#include "base/StarRating.h"

#include <easylogging++.h>

#include <QTime>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The UTF-8 form of a body. toUtf8() reserves three bytes a character, which
// for a listing of many megabytes is the largest block of a run; a body that
// is all ASCII, the common case, is converted at its own size.
QByteArray utf8(const QString &body)
{
    for (const QChar c : body) {
        if (c.unicode() >= 0x80) {
            QByteArray bytes = body.toUtf8();
            bytes.squeeze();
            return bytes;
        }
    }
    return body.toLatin1();
}

// The top of a JSON text given as raw UTF-8, read without building the whole
// tree (which in memory is several times the text): where the "Result" and
// the elements of "Items" lie. The text must be JSON as RFC 8259 writes it,
// within what Qt's parser takes (its depth limit, numbers that convert to a
// finite double), and no object may hold a key twice: a text this scan takes
// is one the full parser reads the same way. The characters themselves are
// checked beforehand (JSONParser::isUtf8).
class ListingScan
{
public:
    struct Span
    {
        int begin = 0;
        int end = 0;
    };

    // spans: whether the places of the "Items" elements are kept.
    explicit ListingScan(const QByteArray &bytes, bool spans = true)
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

    // Whether the text is JSON; whether it failed by nesting too deeply or
    // by a key written twice; whether it is an object at the top.
    bool valid = false;
    bool tooDeep = false;
    bool isObject = false;
    // A key written twice in one object: its text, and the "Items" element
    // it is in (counted from 1; 0 outside them).
    bool duplicate = false;
    QString duplicateKey;
    int duplicateItem = 0;
    // The value of "Result", when there is one.
    bool hasResult = false;
    Span result;
    // Whether the object has an "Items" key, and its elements when it is an array.
    bool hasItemsKey = false;
    bool hasItems = false;
    QVector<Span> items;

private:
    // Qt's limit: the top level counts as 1.
    static constexpr int maxDepth = 1024;

    void skipSpace()
    {
        while (m_at < m_size && (m_data[m_at] == ' ' || m_data[m_at] == '\t' ||
                                 m_data[m_at] == '\n' || m_data[m_at] == '\r'))
            ++m_at;
    }

    bool literal(const char *word)
    {
        for (; *word; ++word, ++m_at) {
            if (m_at >= m_size || m_data[m_at] != *word)
                return false;
        }
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    int digits()
    {
        const int start = m_at;
        while (m_at < m_size && isDigit(m_data[m_at]))
            ++m_at;
        return m_at - start;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, and a value that
    // converts to a finite double ("1e400" doesn't, and Qt refuses it).
    bool number()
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

    // At the opening quote: no control characters, only JSON's escapes.
    bool string()
    {
        ++m_at;
        while (m_at < m_size) {
            const auto c = static_cast<unsigned char>(m_data[m_at++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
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

    bool value(int depth)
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
            return string();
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

    static int hexValue(char c)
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
            if (c == '\\') {
                const char escape = at[1];
                at += 2;
                switch (escape) {
                case 'b': *unit = '\b'; break;
                case 'f': *unit = '\f'; break;
                case 'n': *unit = '\n'; break;
                case 'r': *unit = '\r'; break;
                case 't': *unit = '\t'; break;
                case 'u':
                    *unit = char16_t(hexValue(at[0]) << 12 | hexValue(at[1]) << 8 |
                                     hexValue(at[2]) << 4 | hexValue(at[3]));
                    at += 4;
                    break;
                default: *unit = char16_t(escape); break;
                }
                return true;
            }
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
            return true;
        }
    };

    // Keys (their opening quotes) compared as they read.
    int compareKeys(int a, int b) const
    {
        KeyUnits left{m_data + a + 1};
        KeyUnits right{m_data + b + 1};
        for (;;) {
            char16_t l = 0;
            char16_t r = 0;
            const bool hasLeft = left.next(&l);
            const bool hasRight = right.next(&r);
            if (!hasLeft || !hasRight)
                return int(hasLeft) - int(hasRight);
            if (l != r)
                return l < r ? -1 : 1;
        }
    }

    bool sameKeys(int a, int b) const
    {
        const char *left = m_data + a + 1;
        const char *right = m_data + b + 1;
        const char *leftEnd = static_cast<const char *>(std::memchr(left, '"', size_t(m_size - a - 1)));
        const char *rightEnd = static_cast<const char *>(std::memchr(right, '"', size_t(m_size - b - 1)));
        // Without escapes the bytes decide; a backslash may end before a quote.
        const bool plain = !std::memchr(left, '\\', size_t(leftEnd - left)) &&
                !std::memchr(right, '\\', size_t(rightEnd - right));
        if (plain)
            return leftEnd - left == rightEnd - right &&
                    std::memcmp(left, right, size_t(leftEnd - left)) == 0;
        return compareKeys(a, b) == 0;
    }

    // The keys of the object that ends, from the given place in m_keys on:
    // none may be written twice. Small objects compare each pair; large ones
    // are sorted first, so a huge object costs n log n.
    bool keysDistinct(int first)
    {
        const int count = m_keys.size() - first;
        int twice = -1;
        if (count <= 16) {
            for (int i = first + 1; i < m_keys.size() && twice < 0; ++i) {
                for (int j = first; j < i; ++j) {
                    if (sameKeys(m_keys[i], m_keys[j])) {
                        twice = m_keys[i];
                        break;
                    }
                }
            }
        } else {
            std::sort(m_keys.begin() + first, m_keys.end(),
                      [this](int a, int b) { return compareKeys(a, b) < 0; });
            for (int i = first + 1; i < m_keys.size(); ++i) {
                if (compareKeys(m_keys[i - 1], m_keys[i]) == 0) {
                    twice = m_keys[i];
                    break;
                }
            }
        }
        m_keys.resize(first);
        if (twice < 0)
            return true;
        duplicate = true;
        duplicateItem = m_item;
        KeyUnits units{m_data + twice + 1};
        char16_t unit = 0;
        while (units.next(&unit))
            duplicateKey.append(QChar(unit));
        return false;
    }

    // A key written with escapes is compared as it reads.
    bool keyIs(const Span &key, const char *name) const
    {
        const int length = int(std::strlen(name));
        KeyUnits units{m_data + key.begin + 1};
        char16_t unit = 0;
        int i = 0;
        while (units.next(&unit)) {
            if (i >= length || unit != char16_t(static_cast<unsigned char>(name[i])))
                return false;
            ++i;
        }
        return i == length;
    }

    bool tooDeepAt(int depth)
    {
        if (depth <= maxDepth)
            return false;
        tooDeep = true;
        return true;
    }

    // At the opening brace; top is the body's own object.
    bool object(int depth, bool top)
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
            const int keyBegin = m_at;
            if (!string())
                return false;
            m_keys.append(keyBegin);
            const Span name{keyBegin, m_at};
            skipSpace();
            if (m_at >= m_size || m_data[m_at] != ':')
                return false;
            ++m_at;
            skipSpace();
            const int start = m_at;
            const bool isItems = top && keyIs(name, "Items");
            if (isItems && m_at < m_size && m_data[m_at] == '[') {
                if (!array(depth + 1, &items))
                    return false;
                hasItems = true;
            } else if (!value(depth)) {
                return false;
            }
            if (isItems)
                hasItemsKey = true;
            if (top && keyIs(name, "Result")) {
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

    // At the opening bracket; the elements' places go to spans when given
    // (the "Items" of the top object).
    bool array(int depth, QVector<Span> *spans)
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

    const char *m_data;
    int m_size;
    bool m_spans;
    int m_at = 0;
    // The "Items" element being read (from 1), 0 outside them.
    int m_item = 0;
    // The opening quotes of the keys of the objects still open.
    QVector<int> m_keys;
};

// One value of a scanned text, parsed on its own; false when it isn't valid
// (a character that isn't UTF-8).
bool valueAt(const QByteArray &bytes, const ListingScan::Span &span, QJsonValue *value)
{
    QByteArray wrapped;
    wrapped.reserve(span.end - span.begin + 2);
    wrapped.append('[').append(bytes.constData() + span.begin, span.end - span.begin).append(']');
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    *value = document.array().at(0);
    return true;
}

// A text that starts with a byte order mark once decoded had two of them;
// the full parser would pass over the second, which no JSON holds.
bool startsWithMark(const QString &body)
{
    return !body.isEmpty() && body.at(0) == QChar(0xfeff);
}

// A body that is empty, not JSON, or not an object at the top reads as {}.
QJsonObject openBody(const QString &body)
{
    if (startsWithMark(body))
        return QJsonObject();
    const QByteArray bytes = utf8(body);
    if (!ListingScan(bytes, false).isObject)
        return QJsonObject();
    return QJsonDocument::fromJson(bytes).object();
}

const QString answerEmpty = QStringLiteral("it is empty");
const QString answerNotUtf8 = QStringLiteral("it is not UTF-8 text");
const QString answerNotJson = QStringLiteral("it is not JSON");
const QString answerTooDeep = QStringLiteral("it is nested too deeply");
const QString answerNotObject = QStringLiteral("it is not a JSON object");
const QString answerNoItems = QStringLiteral("it has no \"Items\" list");
const QString answerItemsNotList = QStringLiteral("its \"Items\" is not a list");

// Why a scanned text isn't JSON the readers take.
QString scanFailure(const ListingScan &scan)
{
    if (scan.duplicate) {
        const QString key = QLatin1Char('"') + scan.duplicateKey + QLatin1Char('"');
        if (scan.duplicateItem > 0)
            return QStringLiteral("item %1 has the key %2 twice").arg(scan.duplicateItem).arg(key);
        return QStringLiteral("it has the key %1 twice").arg(key);
    }
    return scan.tooDeep ? answerTooDeep : answerNotJson;
}

[[noreturn]] void unreadable(const QString &body, const QString &reason)
{
    throw UnreadableAnswerException(RestResponse(200, body), reason);
}

[[noreturn]] void unreadable(const QByteArray &bytes, const QString &reason)
{
    unreadable(QString::fromUtf8(bytes.constData(), bytes.size()), reason);
}

// The "Items" of a list or lookup answer given as UTF-8. The text is scanned
// once and each element is parsed when it is read: the tree of a large
// answer, several times its text, is never built whole.
class AnswerItems
{
public:
    AnswerItems(const QByteArray &bytes, QVector<ListingScan::Span> spans)
        : bytes(bytes), spans(std::move(spans))
    {
    }

    int size() const { return spans.size(); }
    bool isEmpty() const { return spans.isEmpty(); }
    QJsonValue at(int i) const
    {
        QJsonValue value;
        if (!valueAt(bytes, spans.at(i), &value))
            unreadable(bytes, answerNotJson);
        return value;
    }
    QJsonValue first() const { return at(0); }

    class const_iterator
    {
    public:
        const_iterator(const AnswerItems *items, int i) : items(items), i(i) { }
        QJsonValue operator*() const { return items->at(i); }
        const_iterator &operator++()
        {
            ++i;
            return *this;
        }
        bool operator!=(const const_iterator &other) const { return i != other.i; }

    private:
        const AnswerItems *items;
        int i;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, spans.size()); }

private:
    const QByteArray &bytes;
    QVector<ListingScan::Span> spans;
};

// Without an "Items" array the answer holds nothing to read, or is the
// service's refusal.
AnswerItems answerItems(const QByteArray &body)
{
    // A byte order mark alone is as empty as the text decoded from it.
    if (body.isEmpty() || body == "\xef\xbb\xbf")
        unreadable(body, answerEmpty);
    if (!JSONParser::isUtf8(body))
        unreadable(body, answerNotUtf8);
    ListingScan scan(body);
    if (!scan.valid)
        unreadable(body, scanFailure(scan));
    if (!scan.isObject)
        unreadable(body, answerNotObject);
    if (!scan.hasItems) {
        QJsonValue result;
        if (scan.hasResult && !valueAt(body, scan.result, &result))
            unreadable(body, answerNotJson);
        if (result.toString().compare(QLatin1String("Error"), Qt::CaseInsensitive) == 0)
            throw RestException(RestResponse(200, QString::fromUtf8(body.constData(), body.size())));
        unreadable(body, scan.hasItemsKey ? answerItemsNotList : answerNoItems);
    }
    return AnswerItems(body, std::move(scan.items));
}

// The UTF-8 of a list or lookup answer given as text.
QByteArray answerBytes(const QString &body)
{
    if (startsWithMark(body))
        unreadable(body, answerNotJson);
    return utf8(body);
}

QString stringOf(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString();
}

// Whole numbers arrive as doubles; truncate toward zero. Values beyond the
// 32-bit range saturate and non-finite ones read as 0, so nothing overflows.
int wholeNumber(const QJsonValue &value)
{
    const double number = value.toDouble(0);
    if (!std::isfinite(number))
        return 0;
    if (number >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (number <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(std::trunc(number));
}

// Token lifetimes: only a positive whole JSON number counts.
int positiveInt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const int number = value.toInt(0);
    return number > 0 ? number : 0;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// What a list's elements must hold for its callers to act on them: an
// object with a usable "ID" and the fields they use in their JSON types. An
// element that fails fails the whole answer, so a broken list is never taken
// for a shorter one.
enum class Kind { Text, Whole, Object, Flag };

struct Field
{
    const char *key;
    Kind kind;
    bool required;
};

struct ItemRule
{
    const char *element;      // how the reason names an element
    bool typed;               // "ObjectType" must be a text: it decides what the element is
    const char *keep;         // only elements of this type are read; the others are left out
    std::vector<Field> fields; // besides "ID"
};

// An id of this service: a whole JSON number from 1 to 2147483647.
bool usableId(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return number >= 1 && number <= double(std::numeric_limits<int>::max()) &&
            number == std::trunc(number);
}

// An absent key or null stands for "none" where a field may be left out.
bool fieldFits(const QJsonValue &value, Kind kind, bool required)
{
    if (value.isUndefined() || value.isNull())
        return !required;
    switch (kind) {
    case Kind::Text:
        return value.isString();
    case Kind::Object:
        return value.isObject();
    case Kind::Flag:
        return value.isBool();
    case Kind::Whole: {
        if (!value.isDouble())
            return false;
        const double number = value.toDouble();
        return number == std::trunc(number) &&
                number >= double(std::numeric_limits<int>::min()) &&
                number <= double(std::numeric_limits<int>::max());
    }
    }
    return false;
}

const ItemRule projectRule{"item", false, nullptr,
                           {{"ObjectType", Kind::Text, false},
                            {"Name", Kind::Text, false},
                            {"AdminRoleID", Kind::Whole, false},
                            {"NrChildren", Kind::Whole, false}}};
const ItemRule folderRule{"item", false, nullptr,
                          {{"ObjectType", Kind::Text, false},
                           {"Name", Kind::Text, false},
                           {"Type", Kind::Text, false},
                           {"Path", Kind::Text, false},
                           {"ParentID", Kind::Whole, false},
                           {"ProjectID", Kind::Whole, false},
                           {"NrChildren", Kind::Whole, false},
                           {"NrItems", Kind::Whole, false},
                           {"NrRepositoryLinks", Kind::Whole, false},
                           {"Access", Kind::Object, false}}};
const std::vector<Field> documentFields{{"Name", Kind::Text, true},
                                        {"FolderID", Kind::Whole, false},
                                        {"RevisionID", Kind::Whole, false},
                                        {"RevisionNr", Kind::Whole, false},
                                        {"LastRevision", Kind::Whole, false},
                                        {"RevisionName", Kind::Text, false},
                                        {"StatusID", Kind::Whole, false},
                                        {"Description", Kind::Text, false}};
const ItemRule documentRule{"item", true, nullptr, documentFields};
const ItemRule onlyDocumentsRule{"item", true, "Document", documentFields};
const ItemRule revisionRule{"revision", false, nullptr, documentFields};
const ItemRule statusRule{"item", false, nullptr,
                          {{"Name", Kind::Text, true}, {"Sequence", Kind::Whole, false}}};
const ItemRule mailRule{"item", false, nullptr, {{"FolderID", Kind::Whole, false}}};
const ItemRule linkRule{"item", false, nullptr,
                        {{"FormID", Kind::Whole, false},
                         {"CanEdit", Kind::Flag, false},
                         {"Form", Kind::Object, false},
                         {"LinkToRevision", Kind::Flag, false}}};

// Why the element (counted from 1) can't be read, or nothing; keep tells
// whether it is one to read. A left-out element is told by its type's name
// alone.
QString itemFault(const QJsonValue &item, int number, const ItemRule &rule, bool *keep)
{
    *keep = false;
    const QString element = QLatin1String(rule.element) + QLatin1Char(' ') + QString::number(number);
    if (!item.isObject())
        return element + QStringLiteral(" is not an object");
    const QJsonObject object = item.toObject();
    if (rule.typed) {
        const QJsonValue type = object.value(QLatin1String("ObjectType"));
        if (!type.isString())
            return element + QStringLiteral(" has no usable \"ObjectType\"");
        if (rule.keep && Utils::capitalize(type.toString()) != QLatin1String(rule.keep))
            return QString();
    }
    if (!usableId(object.value(QLatin1String("ID"))))
        return element + QStringLiteral(" has no usable ID");
    for (const Field &field : rule.fields) {
        if (!fieldFits(object.value(QLatin1String(field.key)), field.kind, field.required))
            return element + QStringLiteral(" has no usable \"") + QLatin1String(field.key) +
                    QLatin1Char('"');
    }
    *keep = true;
    return QString();
}

// Whether the element is one to read; throws for one that can't be read.
bool checkItem(const QByteArray &body, const QJsonValue &item, int number, const ItemRule &rule)
{
    bool keep = false;
    const QString fault = itemFault(item, number, rule, &keep);
    if (!fault.isEmpty())
        unreadable(body, fault);
    return keep;
}

// Runs a reader over every "Items" element of a body that the rule keeps.
template<typename T, typename Reader>
QList<T> readItems(const QByteArray &body, const ItemRule &rule, Reader reader)
{
    QList<T> result;
    const AnswerItems items = answerItems(body);
    int number = 0;
    for (const QJsonValue &item : items) {
        if (checkItem(body, item, ++number, rule))
            result.append(reader(item.toObject()));
    }
    return result;
}

QList<RestContact> readContacts(const QJsonArray &array)
{
    QList<RestContact> contacts;
    for (const QJsonValue &value : array)
        contacts.append(JSONParser::parseRestContact(value.toObject()));
    return contacts;
}

// Plan.dwg (B) with revision B is shown as Plan (rev B).dwg.
QString revisionDisplayName(const QString &name, const QString &revisionName)
{
    const int open = name.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return name;
    QString result = name.left(open).trimmed();
    const int dot = result.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        result.insert(dot, QStringLiteral(" (rev ") + revisionName + QLatin1Char(')'));
    return result;
}

// Passes the text through its UTF-8 form up to the first NUL character.
QString throughUtf8(const QString &text)
{
    return QString::fromUtf8(text.toUtf8().constData());
}

QJsonObject metaDataField(const RestFormField &field, const QVariant &value)
{
    QJsonObject object;
    const QString type = field.getFormFieldType();
    const QString text = value.toString();
    if (type == QLatin1String("CHOICE") || type == QLatin1String("RELATION")) {
        if (text == QLatin1String("---"))
            return object;
        object.insert(QStringLiteral("ID"), field.id);
        const QList<RestQueryRecord> records = field.getQuery().getRecords();
        for (const RestQueryRecord &record : records) {
            if (record.text == text) {
                object.insert(QStringLiteral("Code"), record.firstValue());
                object.insert(QStringLiteral("Value"), QString::number(record.id));
            }
        }
    } else if (type == QLatin1String("CHECKBOX")) {
        const QString flag = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        object.insert(QStringLiteral("Code"), flag);
        object.insert(QStringLiteral("ID"), field.id);
        object.insert(QStringLiteral("Value"), flag);
    } else if (type == QLatin1String("DATETIME")) {
        if (text.isEmpty())
            return object;
        const QDateTime dateTime = value.toDateTime();
        object.insert(QStringLiteral("Code"),
                      dateTime.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
        object.insert(QStringLiteral("ID"), field.id);
        object.insert(QStringLiteral("Value"), QString::number(dateTime.toMSecsSinceEpoch()));
    } else if (type == QLatin1String("TIME")) {
        if (text.isEmpty())
            return object;
        // The service takes times in UTC.
        const QTime time = value.toTime().addSecs(-QDateTime::currentDateTime().offsetFromUtc());
        object.insert(QStringLiteral("Code"), time.toString(QStringLiteral("hh:mm")));
        object.insert(QStringLiteral("ID"), field.id);
        object.insert(QStringLiteral("Value"),
                      QString::number(time.isValid() ? time.msecsSinceStartOfDay() : 0));
    } else if (type == QLatin1String("RATING")) {
        // A value that isn't a rating counts as the default one star.
        const QString stars = QString::number(value.value<StarRating>().rating);
        object.insert(QStringLiteral("Code"), stars);
        object.insert(QStringLiteral("ID"), field.id);
        object.insert(QStringLiteral("Value"), stars);
    } else {
        if (text.isEmpty())
            return object;
        object.insert(QStringLiteral("Code"), text);
        object.insert(QStringLiteral("ID"), field.id);
        object.insert(QStringLiteral("Value"), text);
    }
    return object;
}

} // namespace

bool JSONParser::isUtf8(const QByteArray &bytes)
{
    const auto *at = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *const end = at + bytes.size();
    while (at < end) {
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

// ---- Answer envelope -------------------------------------------------------

QString JSONParser::getStringValue(const QString &body, const QString &key)
{
    return stringOf(openBody(body), key);
}

QString JSONParser::parseResult(const QString &body)
{
    return getStringValue(body, QStringLiteral("Result"));
}

QString JSONParser::parseMessage(const QString &body)
{
    const QJsonObject object = openBody(body);
    if (object.contains(QLatin1String("Message")))
        return stringOf(object, QStringLiteral("Message"));
    if (object.contains(QLatin1String("Details"))) {
        const QJsonArray details = object.value(QLatin1String("Details")).toArray();
        if (details.isEmpty())
            return QString();
        return stringOf(details.first().toObject(), QStringLiteral("Message"));
    }
    return QString();
}

QString JSONParser::parseErrorMessage(const QString &body)
{
    if (getStringValue(body, QStringLiteral("Result"))
                .compare(QLatin1String("ERROR"), Qt::CaseInsensitive) != 0)
        return QString();
    const QJsonArray details = getDetailsArray(body);
    if (!details.isEmpty()) {
        const QJsonObject first = details.first().toObject();
        if (first.contains(QLatin1String("Message")))
            return stringOf(first, QStringLiteral("Message"));
    }
    return getStringValue(body, QStringLiteral("Message"));
}

QJsonArray JSONParser::getDetailsArray(const QString &body)
{
    return openBody(body).value(QLatin1String("Details")).toArray();
}

QJsonArray JSONParser::getItemsArray(const QJsonDocument &document)
{
    return document.object().value(QLatin1String("Items")).toArray();
}

// ---- Sign-in records -------------------------------------------------------

std::optional<AccessTokenInfo> JSONParser::parseAccessTokenInfo(const QString &body)
{
    const QJsonObject object = openBody(body);
    AccessTokenInfo info;
    info.accessToken = stringOf(object, QStringLiteral("access_token"));
    if (info.accessToken.isEmpty())
        return std::nullopt;
    info.idToken = stringOf(object, QStringLiteral("id_token"));
    info.refreshToken = stringOf(object, QStringLiteral("refresh_token"));
    info.expiresIn = positiveInt(object, QStringLiteral("expires_in"));
    info.refreshExpiresIn = positiveInt(object, QStringLiteral("refresh_expires_in"));
    return info;
}

std::optional<AuthenticationInfo> JSONParser::parseAuthenticationInfo(const QString &body)
{
    const QJsonObject object = openBody(body);
    const QJsonValue methodValue = object.value(QLatin1String("authmethod"));
    if (!methodValue.isString())
        return std::nullopt;
    const QString methodText = methodValue.toString();
    AuthenticationInfo info;
    if (methodText == QLatin1String("OrvaniKeycloak"))
        info.method = AuthenticationMethod::OrvaniKeycloak;
    else if (methodText == QLatin1String("OIDC"))
        info.method = AuthenticationMethod::OIDC;
    else if (methodText == QLatin1String("OpenID"))
        info.method = AuthenticationMethod::OpenID;
    else
        return std::nullopt;
    info.authUrl = stringOf(object, QStringLiteral("authurl"));
    if (info.authUrl.isEmpty())
        return std::nullopt;
    info.discoveryUrl = stringOf(object, QStringLiteral("discoveryUrl"));
    return info;
}

std::optional<DiscoveryInfo> JSONParser::parseDiscoveryInfo(const QString &body)
{
    const QJsonObject object = openBody(body);
    DiscoveryInfo info;
    info.authorizationEndpoint = stringOf(object, QStringLiteral("authorization_endpoint"));
    if (info.authorizationEndpoint.isEmpty())
        return std::nullopt;
    info.tokenEndpoint = stringOf(object, QStringLiteral("token_endpoint"));
    if (info.tokenEndpoint.isEmpty())
        return std::nullopt;
    return info;
}

// ---- Object readers --------------------------------------------------------

RestProject JSONParser::parseRestProject(const QJsonObject &object)
{
    RestProject project;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("ObjectType")) {
            project.objectType = Utils::capitalize(value.toString());
        } else if (key == QLatin1String("ID")) {
            project.id = wholeNumber(value);
        } else if (key == QLatin1String("Name")) {
            project.name = value.toString();
        } else if (key == QLatin1String("Address")) {
            project.address = value.toString();
        } else if (key == QLatin1String("City")) {
            project.city = value.toString();
        } else if (key == QLatin1String("Zip")) {
            project.zip = value.toString();
        } else if (key == QLatin1String("CountryID")) {
            project.countryId = wholeNumber(value);
        } else if (key == QLatin1String("Details")) {
            project.details = value.toString();
        } else if (key == QLatin1String("AdminRoleID")) {
            project.adminRoleId = wholeNumber(value);
        } else if (key == QLatin1String("CreatedByID")) {
            project.createdById = wholeNumber(value);
        } else if (key == QLatin1String("NrChildren")) {
            project.childCount = wholeNumber(value);
        } else if (key == QLatin1String("Flags")) {
            const QJsonObject flags = value.toObject();
            for (auto flag = flags.begin(); flag != flags.end(); ++flag) {
                if (flag.key() == QLatin1String("Locked"))
                    project.locked = flag.value().toBool(false);
                else if (flag.key() == QLatin1String("Active"))
                    project.active = flag.value().toBool(false);
                else if (flag.key() == QLatin1String("Free"))
                    project.free = flag.value().toBool(false);
            }
        }
    }
    return project;
}

RestFolder JSONParser::parseRestFolder(const QJsonObject &object)
{
    RestFolder folder;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("ObjectType"))
            folder.objectType = Utils::capitalize(value.toString());
        else if (key == QLatin1String("ID"))
            folder.id = wholeNumber(value);
        else if (key == QLatin1String("Name"))
            folder.name = value.toString();
        else if (key == QLatin1String("Path"))
            folder.setPath(value.toString());
        else if (key == QLatin1String("Type"))
            folder.setType(Utils::toLower(value.toString()));
        else if (key == QLatin1String("ParentID"))
            folder.setParentId(wholeNumber(value));
        else if (key == QLatin1String("ProjectID"))
            folder.setProjectId(wholeNumber(value));
        else if (key == QLatin1String("URL"))
            folder.setUrl(value.toString());
        else if (key == QLatin1String("NrChildren"))
            folder.setFoldersCount(wholeNumber(value));
        else if (key == QLatin1String("NrItems"))
            folder.setItemsCount(wholeNumber(value));
        else if (key == QLatin1String("Access"))
            folder.setAccess(parseRestFolderAccess(value.toObject()));
        else if (key == QLatin1String("NrRepositoryLinks"))
            folder.setNrRepositoryLinks(wholeNumber(value));
    }
    return folder;
}

RestFolderAccess JSONParser::parseRestFolderAccess(const QJsonObject &object)
{
    RestFolderAccess access;
    access.objectType = QStringLiteral("FolderAccess");
    const std::pair<const char *, bool RestFolderAccess::*> rights[] = {
            {"VIEW_OWN", &RestFolderAccess::canViewOwn},
            {"VIEW", &RestFolderAccess::canView},
            {"PRINT", &RestFolderAccess::canPrint},
            {"DOWNLOAD", &RestFolderAccess::canDownload},
            {"ADD", &RestFolderAccess::canAdd},
            {"ADD_REVISION_OWN", &RestFolderAccess::canAddRevisionOwn},
            {"ADD_REVISION", &RestFolderAccess::canAddRevision},
            {"ANNOTATE", &RestFolderAccess::canAnnotate},
            {"EDIT_OWN", &RestFolderAccess::canEditOwn},
            {"EDIT", &RestFolderAccess::canEdit},
            {"DELETE_OWN", &RestFolderAccess::canDeleteOwn},
            {"DELETE", &RestFolderAccess::canDelete},
            {"ATTACH_WORKFLOW_OWN", &RestFolderAccess::canAttachWorkflowOwn},
            {"ATTACH_WORKFLOW", &RestFolderAccess::canAttachWorkflow},
            {"ADD_SUBFOLDER", &RestFolderAccess::canAddSubfolder},
            {"ATTACH_FORM_OWN", &RestFolderAccess::canAttachFormOwn},
            {"ATTACH_FORM", &RestFolderAccess::canAttachForm},
            {"IsAdmin", &RestFolderAccess::isAdmin},
    };
    for (const auto &right : rights)
        access.*(right.second) = object.value(QLatin1String(right.first)).toBool(false);
    return access;
}

RestDocument JSONParser::parseRestDocument(const QJsonObject &object)
{
    RestDocument document;
    document.nrRevisions = 1;
    document.revisionNr = 1;
    bool isLastRevision = true;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("ObjectType")) {
            document.objectType = Utils::capitalize(value.toString());
        } else if (key == QLatin1String("ID")) {
            document.id = wholeNumber(value);
        } else if (key == QLatin1String("Name")) {
            document.name = value.toString();
        } else if (key == QLatin1String("NrRevisions")) {
            document.nrRevisions = wholeNumber(value);
        } else if (key == QLatin1String("LastRevision")) {
            document.lastRevision = wholeNumber(value);
        } else if (key == QLatin1String("FolderID")) {
            document.folderId = wholeNumber(value);
        } else if (key == QLatin1String("Description")) {
            document.description = value.toString();
        } else if (key == QLatin1String("AuthorID")) {
            document.authorId = wholeNumber(value);
        } else if (key == QLatin1String("Uploaded")) {
            document.uploaded = Utils::utcDateTimeFromIso(value.toString());
        } else if (key == QLatin1String("RevisionNr")) {
            document.revisionNr = wholeNumber(value);
        } else if (key == QLatin1String("RevisionName")) {
            document.revisionName = value.toString();
        } else if (key == QLatin1String("RevisionID")) {
            document.revisionId = wholeNumber(value);
        } else if (key == QLatin1String("Size")) {
            if (value.isDouble())
                document.size = value.toDouble();
            else if (value.isString())
                document.size = value.toString().toDouble();
            else
                document.size = 0;
        } else if (key == QLatin1String("StatusID")) {
            document.statusId = wholeNumber(value);
        } else if (key == QLatin1String("ConversionStatus")) {
            document.conversionStatus = wholeNumber(value);
        } else if (key == QLatin1String("NrViews")) {
            document.nrViews = wholeNumber(value);
        } else if (key == QLatin1String("CheckedOutByID")) {
            document.checkedOutById = wholeNumber(value);
        } else if (key == QLatin1String("CheckedOutOn")) {
            document.checkedOutOn = value.toString();
        } else if (key == QLatin1String("IsLastRevision")) {
            isLastRevision = value.toBool(false);
        }
    }
    if (isLastRevision)
        document.lastRevision = document.revisionNr;
    return document;
}

RestContact JSONParser::parseRestContact(const QJsonObject &object)
{
    RestContact contact;
    const std::pair<const char *, QString RestContact::*> texts[] = {
            {"ObjectType", &RestContact::objectType},
            {"FirstName", &RestContact::firstName},
            {"LastName", &RestContact::lastName},
            {"Address", &RestContact::address},
            {"City", &RestContact::city},
            {"Zip", &RestContact::zip},
            {"State", &RestContact::state},
            {"Phone", &RestContact::phone},
            {"Fax", &RestContact::fax},
            {"Mobile", &RestContact::mobile},
            {"Email", &RestContact::email},
            {"Function", &RestContact::function},
    };
    for (const auto &text : texts) {
        if (object.contains(QLatin1String(text.first)))
            contact.*(text.second) = object.value(QLatin1String(text.first)).toString();
    }
    contact.id = wholeNumber(object.value(QLatin1String("ID")));
    contact.countryId = wholeNumber(object.value(QLatin1String("CountryID")));
    contact.isAdmin = object.value(QLatin1String("IsAdmin")).toBool(false);
    return contact;
}

RestMail JSONParser::parseRestMail(const QJsonObject &object)
{
    RestMail mail;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("ObjectType")) {
            mail.objectType = Utils::capitalize(value.toString());
        } else if (key == QLatin1String("ID")) {
            mail.id = wholeNumber(value);
        } else if (key == QLatin1String("FolderID")) {
            mail.folderId = wholeNumber(value);
        } else if (key == QLatin1String("AuthorID")) {
            mail.authorId = wholeNumber(value);
        } else if (key == QLatin1String("Author")) {
            mail.author = parseRestContact(value.toObject());
        } else if (key == QLatin1String("Date")) {
            mail.date = Utils::utcDateTimeFromIso(value.toString());
        } else if (key == QLatin1String("Name")) {
            mail.subject = value.toString();
        } else if (key == QLatin1String("Body")) {
            mail.body = value.toString();
        } else if (key == QLatin1String("AttachmentID")) {
            mail.attachmentIds = parseIntList(value.toArray());
        } else if (key == QLatin1String("Attachment")) {
            mail.attachments.clear();
            const QJsonArray array = value.toArray();
            for (const QJsonValue &element : array)
                mail.attachments.append(parseRestDocument(element.toObject()));
        } else if (key == QLatin1String("ToID")) {
            mail.toIds = parseIntList(value.toArray());
        } else if (key == QLatin1String("To")) {
            mail.to = readContacts(value.toArray());
        } else if (key == QLatin1String("CcID")) {
            mail.ccIds = parseIntList(value.toArray());
        } else if (key == QLatin1String("Cc")) {
            mail.cc = readContacts(value.toArray());
        }
    }
    return mail;
}

QList<int> JSONParser::parseIntList(const QJsonArray &array)
{
    QList<int> list;
    for (const QJsonValue &value : array)
        list.append(wholeNumber(value));
    return list;
}

QJsonArray JSONParser::getRevisionsArray(const QJsonDocument &document)
{
    const QJsonArray items = getItemsArray(document);
    if (items.isEmpty())
        return QJsonArray();
    return items.first().toObject().value(QLatin1String("Revisions")).toArray();
}

// ---- List and lookup readers -----------------------------------------------

QList<RestProject> JSONParser::parseProjects(QByteArray &body)
{
    return readItems<RestProject>(body, projectRule, &JSONParser::parseRestProject);
}

QList<RestFolder> JSONParser::parseFolders(QByteArray &body)
{
    QList<RestFolder> folders =
            readItems<RestFolder>(body, folderRule, &JSONParser::parseRestFolder);
    for (int i = 0; i < folders.size(); ++i)
        folders[i].setIndex(i);
    return folders;
}

QList<RestDocument> JSONParser::parseDocuments(QByteArray &body)
{
    return readItems<RestDocument>(body, onlyDocumentsRule, &JSONParser::parseRestDocument);
}

namespace {

// The "Result" of a scanned text; empty for a text that isn't valid.
QString resultOfScan(const QByteArray &bytes, const ListingScan &scan, bool *valid = nullptr)
{
    QJsonValue result;
    const bool ok = !scan.hasResult || valueAt(bytes, scan.result, &result);
    if (valid)
        *valid = ok;
    return result.toString();
}

} // namespace

bool JSONParser::parseDocumentSummaries(QByteArray &bytes, QVector<RestDocumentSummary> *documents)
{
    documents->clear();
    const auto fail = [&bytes](const QString &reason) {
        unreadable(QString::fromUtf8(bytes.constData(), bytes.size()), reason);
    };
    // A byte order mark alone is as empty as the text decoded from it.
    if (bytes.isEmpty() || bytes == "\xef\xbb\xbf")
        fail(answerEmpty);
    if (!isUtf8(bytes))
        fail(answerNotUtf8);
    QVector<ListingScan::Span> items;
    {
        ListingScan scan(bytes);
        if (!scan.valid)
            fail(scanFailure(scan));
        if (!scan.isObject)
            fail(answerNotObject);
        bool valid = true;
        const QString result = resultOfScan(bytes, scan, &valid);
        if (!valid)
            fail(answerNotJson);
        if (result.compare(QLatin1String("Error"), Qt::CaseInsensitive) == 0)
            return false;
        if (!scan.hasItems)
            fail(scan.hasItemsKey ? answerItemsNotList : answerNoItems);
        items = std::move(scan.items);
    }
    documents->reserve(items.size());
    int number = 0;
    for (const ListingScan::Span &item : items) {
        // One document at a time; only what a synch compares is kept.
        QJsonValue value;
        if (!valueAt(bytes, item, &value)) {
            documents->clear();
            fail(answerNotJson);
        }
        bool keep = false;
        const QString fault = itemFault(value, ++number, onlyDocumentsRule, &keep);
        if (!fault.isEmpty()) {
            documents->clear();
            fail(fault);
        }
        if (keep)
            documents->append(RestDocumentSummary(parseRestDocument(value.toObject())));
    }
    bytes = QByteArray();
    documents->squeeze();
    return true;
}

QString JSONParser::resultOf(const QByteArray &bytes)
{
    return resultOfScan(bytes, ListingScan(bytes));
}

QList<RestDocument> JSONParser::parseFolderDocuments(QByteArray &body, const RestFolder *folder)
{
    const bool binder = folder && folder->type == QLatin1String("binder");
    QList<RestDocument> documents =
            readItems<RestDocument>(body, documentRule, &JSONParser::parseRestDocument);
    for (RestDocument &document : documents) {
        if (binder)
            document.folderId = folder->id;
        if (document.objectType == QLatin1String("Revision"))
            document.name = revisionDisplayName(document.name, document.revisionName);
    }
    return documents;
}

QList<RestDocument> JSONParser::parseRevisions(QByteArray &body, const int &folderId,
                                               const int &documentId)
{
    QList<RestDocument> revisions;
    const AnswerItems items = answerItems(body);
    if (items.isEmpty())
        return revisions;
    if (!items.first().isObject())
        unreadable(body, QStringLiteral("item 1 is not an object"));
    const QJsonValue list = items.first().toObject().value(QLatin1String("Revisions"));
    if (!list.isArray())
        unreadable(body, QStringLiteral("its document has no \"Revisions\" list"));
    const QJsonArray array = list.toArray();
    int number = 0;
    for (const QJsonValue &value : array) {
        checkItem(body, value, ++number, revisionRule);
        RestDocument revision = parseRestDocument(value.toObject());
        revision.objectType = QStringLiteral("Document");
        revision.id = documentId;
        revision.folderId = folderId;
        revisions.append(revision);
    }
    return revisions;
}

std::optional<RestContact> JSONParser::parseContact(QByteArray &body)
{
    const AnswerItems items = answerItems(body);
    if (items.isEmpty())
        return std::nullopt;
    return parseRestContact(items.first().toObject());
}

QList<RestDocumentStatus> JSONParser::parseDocumentStatuses(QByteArray &body)
{
    return readItems<RestDocumentStatus>(body, statusRule, [](const QJsonObject &object) {
        RestDocumentStatus status(0, QString(), 0);
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == QLatin1String("ID"))
                status.setId(wholeNumber(it.value()));
            else if (it.key() == QLatin1String("Name"))
                status.setName(it.value().toString());
            else if (it.key() == QLatin1String("Sequence"))
                status.setSequence(wholeNumber(it.value()));
        }
        return status;
    });
}

QList<RestMail> JSONParser::parseMails(QByteArray &body)
{
    return readItems<RestMail>(body, mailRule, &JSONParser::parseRestMail);
}

// ---- Single objects of the drag payload ------------------------------------

RestProject JSONParser::parseProject(const QString &text)
{
    return parseRestProject(openBody(text));
}

RestFolder JSONParser::parseFolder(const QString &text)
{
    return parseRestFolder(openBody(text));
}

RestDocument JSONParser::parseDocument(const QString &text)
{
    return parseRestDocument(openBody(text));
}

void JSONParser::parseProjectPath(const QString &text, int *projectId, QString *path)
{
    const QJsonObject object = openBody(text);
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("ProjectID") && projectId)
            *projectId = wholeNumber(it.value());
        else if (it.key() == QLatin1String("KerrelPath") && path)
            *path = it.value().toString();
    }
}

// ---- Forms, form records and repository links -----------------------------

QList<RestRepositoryLink> JSONParser::parseRepositoryLinks(QByteArray &body)
{
    return readItems<RestRepositoryLink>(body, linkRule, &JSONParser::parseRestRepositoryLink);
}

RestRepositoryLink JSONParser::parseRestRepositoryLink(const QJsonObject &object)
{
    RestRepositoryLink link;
    link.setId(wholeNumber(object.value(QLatin1String("ID"))));
    link.setName(stringOf(object, QStringLiteral("Name")));
    link.setSourceType(stringOf(object, QStringLiteral("SourceType")));
    link.setSourceId(wholeNumber(object.value(QLatin1String("SourceID"))));
    link.setTargetType(stringOf(object, QStringLiteral("TargetType")));
    link.setTargetId(wholeNumber(object.value(QLatin1String("TargetID"))));
    link.setUseFieldsInName(object.value(QLatin1String("UseFieldsInName")).toBool(false));
    const QString delimiter = stringOf(object, QStringLiteral("ReservationDelimiter"));
    link.setReservationDelimiter(delimiter.isEmpty() ? QChar() : delimiter.at(0));
    link.setCanEdit(object.value(QLatin1String("CanEdit")).toBool(false));
    link.setFormId(wholeNumber(object.value(QLatin1String("FormID"))));
    return link;
}

QList<RestForm> JSONParser::parseMetaDataFormsFromRepositoryLinks(QByteArray &body)
{
    QList<RestForm> forms;
    const AnswerItems items = answerItems(body);
    int number = 0;
    for (const QJsonValue &item : items) {
        checkItem(body, item, ++number, linkRule);
        const QJsonObject link = item.toObject();
        if (!link.contains(QLatin1String("Form")))
            continue;
        RestForm form = parseRestForm(link.value(QLatin1String("Form")).toObject());
        // The link's own setting wins over what the fields suggest.
        if (link.contains(QLatin1String("LinkToRevision")))
            form.setLinkToRevision(link.value(QLatin1String("LinkToRevision")).toBool(false));
        forms.append(form);
    }
    for (const RestForm &form : qAsConst(forms))
        LOG(INFO) << form.toString();
    return forms;
}

RestForm JSONParser::parseRestForm(const QJsonObject &object)
{
    RestForm form(QStringLiteral("Form"), 0, QString(), 0, 0, {});
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key == QLatin1String("Name")) {
            form.name = it.value().toString();
        } else if (key == QLatin1String("ID")) {
            form.id = wholeNumber(it.value());
        } else if (key == QLatin1String("AuthorID")) {
            form.setAuthorId(wholeNumber(it.value()));
        } else if (key == QLatin1String("Fields")) {
            QList<RestFormField> fields;
            const QJsonArray array = it.value().toArray();
            for (const QJsonValue &element : array)
                fields.append(parseRestFormField(element.toObject()));
            form.setFields(fields);
        }
    }
    return form;
}

RestFormField JSONParser::parseRestFormField(const QJsonObject &object)
{
    RestFormField field(QStringLiteral("FormField"), 0, QString(), 0, false, QString(), {}, {});
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("FormFieldType")) {
            field.setFormFieldType(value.toString());
        } else if (key == QLatin1String("ID")) {
            field.id = wholeNumber(value);
        } else if (key == QLatin1String("QueryID")) {
            field.setQueryId(wholeNumber(value));
        } else if (key == QLatin1String("Required")) {
            field.setRequired(value.toBool(false));
        } else if (key == QLatin1String("Name")) {
            field.name = value.toString();
        } else if (key == QLatin1String("Children")) {
            QList<RestFormField> children;
            const QJsonArray array = value.toArray();
            for (const QJsonValue &element : array)
                children.append(parseRestFormField(element.toObject()));
            field.setChildren(children);
        } else if (key == QLatin1String("Options")) {
            QList<RestFormFieldOption> options;
            const QJsonArray array = value.toArray();
            for (const QJsonValue &element : array)
                options.append(parseRestFormFieldOption(element.toObject()));
            field.setOptions(options);
        }
    }

    const QString type = field.getFormFieldType();
    if (type != QLatin1String("CHOICE") && type != QLatin1String("RELATION"))
        return field;
    if (!object.contains(QLatin1String("Records")))
        return field;
    // Stored last so the sort option read above applies.
    RestQuery query(QStringLiteral("Query"), 0, {});
    QList<RestQueryRecord> records;
    const QJsonArray array = object.value(QLatin1String("Records")).toArray();
    for (const QJsonValue &element : array) {
        const QJsonObject recordObject = element.toObject();
        const QList<RestFormRecordField> recordFields =
                parseRestFormRecordFields(recordObject.value(QLatin1String("Fields")).toArray());
        RestQueryRecord record(0, QStringList());
        record.setId(wholeNumber(recordObject.value(QLatin1String("ID"))));
        for (const RestFormRecordField &recordField : recordFields) {
            LOG(INFO) << "FormFieldType: " << recordField.formFieldType;
            if (recordField.formFieldType == QLatin1String("TEXT")) {
                record.addValue(recordField.value.toString());
            } else if (recordField.formFieldType == QLatin1String("DOCUMENT") ||
                       recordField.formFieldType == QLatin1String("DOCUMENTREVISION")) {
                record.addValue(parseRestDocument(recordField.value.toObject()).name);
            }
        }
        records.append(record);
    }
    query.setRecords(records);
    field.setQuery(query);
    return field;
}

RestFormFieldOption JSONParser::parseRestFormFieldOption(const QJsonObject &object)
{
    RestFormFieldOption option(QStringLiteral("FormFieldOption"), 0, QString(), QString());
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("Name"))
            option.name = it.value().toString();
        else if (it.key() == QLatin1String("ID"))
            option.id = wholeNumber(it.value());
        else if (it.key() == QLatin1String("Value"))
            option.setValue(it.value().toString());
    }
    return option;
}

QList<RestFormRecordField> JSONParser::parseRestFormRecordFields(const QJsonArray &array)
{
    QList<RestFormRecordField> fields;
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        RestFormRecordField field(QStringLiteral("FormRecordField"), 0, QString(),
                                  QJsonValue(QJsonValue::Null), QString());
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == QLatin1String("ID"))
                field.id = wholeNumber(it.value());
            else if (it.key() == QLatin1String("Name"))
                field.name = it.value().toString();
            else if (it.key() == QLatin1String("Value"))
                field.setValue(it.value());
            else if (it.key() == QLatin1String("FormFieldType"))
                field.setFormFieldType(it.value().toString());
        }
        fields.append(field);
    }
    return fields;
}

std::optional<RestFormRecord> JSONParser::parseFormRecord(QByteArray &body)
{
    const AnswerItems items = answerItems(body);
    if (items.isEmpty())
        return std::nullopt;
    const QJsonObject object = items.first().toObject();
    RestFormRecord record(QStringLiteral("FormRecord"), 0, 0, 0, {});
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("ID"))
            record.id = wholeNumber(it.value());
        else if (it.key() == QLatin1String("Form"))
            record.setForm(wholeNumber(it.value()));
        else if (it.key() == QLatin1String("NrLinks"))
            record.setNrLinks(wholeNumber(it.value()));
        else if (it.key() == QLatin1String("Fields"))
            record.setFields(parseRestFormRecordFields(it.value().toArray()));
    }
    return record;
}

// ---- The same readers for answers given as text ----------------------------

QList<RestProject> JSONParser::parseProjects(const QString &body)
{
    QByteArray bytes = answerBytes(body);
    return parseProjects(bytes);
}

QList<RestFolder> JSONParser::parseFolders(const QString &body)
{
    QByteArray bytes = answerBytes(body);
    return parseFolders(bytes);
}

QList<RestDocument> JSONParser::parseDocuments(const QString &body)
{
    QByteArray bytes = answerBytes(body);
    return parseDocuments(bytes);
}

QList<RestDocument> JSONParser::parseFolderDocuments(const QString &body, const RestFolder *folder)
{
    QByteArray bytes = answerBytes(body);
    return parseFolderDocuments(bytes, folder);
}

QList<RestDocument> JSONParser::parseRevisions(const QString &body, const int &folderId,
                                               const int &documentId)
{
    QByteArray bytes = answerBytes(body);
    return parseRevisions(bytes, folderId, documentId);
}

std::optional<RestContact> JSONParser::parseContact(const QString &body)
{
    QByteArray bytes = answerBytes(body);
    return parseContact(bytes);
}

QList<RestDocumentStatus> JSONParser::parseDocumentStatuses(const QString &body)
{
    QByteArray bytes = answerBytes(body);
    return parseDocumentStatuses(bytes);
}

QList<RestMail> JSONParser::parseMails(const QString &body)
{
    QByteArray bytes = answerBytes(body);
    return parseMails(bytes);
}

QList<RestRepositoryLink> JSONParser::parseRepositoryLinks(const QString &body)
{
    QByteArray bytes = answerBytes(body);
    return parseRepositoryLinks(bytes);
}

QList<RestForm> JSONParser::parseMetaDataFormsFromRepositoryLinks(const QString &body)
{
    QByteArray bytes = answerBytes(body);
    return parseMetaDataFormsFromRepositoryLinks(bytes);
}

std::optional<RestFormRecord> JSONParser::parseFormRecord(const QString &body)
{
    QByteArray bytes = answerBytes(body);
    return parseFormRecord(bytes);
}

// ---- Object JSON -----------------------------------------------------------

QString JSONParser::restObjectToJson(RestObject object)
{
    QJsonObject json;
    json.insert(QStringLiteral("ID"), object.id);
    json.insert(QStringLiteral("Name"), object.name);
    json.insert(QStringLiteral("ObjectType"), object.objectType);
    return compact(json);
}

QString JSONParser::restFolderToJson(RestFolder folder)
{
    QJsonObject json;
    json.insert(QStringLiteral("ID"), folder.id);
    json.insert(QStringLiteral("Name"), folder.name);
    json.insert(QStringLiteral("NrChildren"), folder.foldersCount);
    json.insert(QStringLiteral("NrItems"), folder.itemsCount);
    json.insert(QStringLiteral("ObjectType"), folder.objectType);
    json.insert(QStringLiteral("ParentID"), folder.parentId);
    json.insert(QStringLiteral("Path"), folder.path);
    json.insert(QStringLiteral("ProjectID"), folder.projectId);
    json.insert(QStringLiteral("Type"), folder.type);
    json.insert(QStringLiteral("URL"), folder.url);
    return compact(json);
}

QString JSONParser::restDocumentToJson(RestDocument document)
{
    QJsonObject json;
    json.insert(QStringLiteral("AuthorID"), document.authorId);
    json.insert(QStringLiteral("CheckedOutByID"), document.checkedOutById);
    json.insert(QStringLiteral("CheckedOutOn"), document.checkedOutOn);
    json.insert(QStringLiteral("ConversionStatus"), document.conversionStatus);
    json.insert(QStringLiteral("Description"), document.description);
    json.insert(QStringLiteral("FolderID"), document.folderId);
    json.insert(QStringLiteral("ID"), document.id);
    json.insert(QStringLiteral("LastRevision"), document.lastRevision);
    json.insert(QStringLiteral("Name"), document.name);
    json.insert(QStringLiteral("NrRevisions"), document.nrRevisions);
    json.insert(QStringLiteral("NrViews"), document.nrViews);
    json.insert(QStringLiteral("ObjectType"), document.objectType);
    json.insert(QStringLiteral("RevisionID"), document.revisionId);
    json.insert(QStringLiteral("RevisionNr"), document.revisionNr);
    json.insert(QStringLiteral("Size"), RestDocument::sizeText(document.size));
    json.insert(QStringLiteral("StatusID"), document.statusId);
    json.insert(QStringLiteral("Uploaded"), document.uploaded.toString(Qt::ISODate));
    return compact(json);
}

// ---- Request bodies --------------------------------------------------------

QString JSONParser::newFolderToJson(const QString &name, const QString &folderType)
{
    QJsonObject json;
    json.insert(QStringLiteral("FolderType"), folderType.toUpper());
    json.insert(QStringLiteral("Name"), name);
    json.insert(QStringLiteral("Password"), QStringLiteral(" "));
    json.insert(QStringLiteral("Sequence"), std::numeric_limits<int>::max());
    json.insert(QStringLiteral("Server"), QStringLiteral(" "));
    json.insert(QStringLiteral("Username"), QStringLiteral(" "));
    return compact(json);
}

QString JSONParser::fullFolderAccessToJson(RestProject project)
{
    static const char *const rights[] = {"Add",           "AddRevision",    "AddRevisionOwn",
                                         "AddSubfolder",  "Annotate",       "AttachForm",
                                         "AttachFormOwn", "AttachWorkflow", "AttachWorkflowOwn",
                                         "Delete",        "DeleteOwn",      "Download",
                                         "Edit",          "EditOwn",        "Print",
                                         "Share",         "ShareOwn",       "View",
                                         "ViewOwn"};
    QJsonObject all;
    for (const char *right : rights)
        all.insert(QLatin1String(right), true);
    QJsonObject byRole;
    byRole.insert(QString::number(project.adminRoleId), all);
    QJsonObject json;
    json.insert(QStringLiteral("FolderAccess"), byRole);
    return compact(json);
}

QString JSONParser::uploadMetaDataToJson(const QString &name, const QString &fileName,
                                         const QString &description, const int &statusId,
                                         int folderId, MetaDataModel *model,
                                         QVector<QVariant> values, const int &documentId,
                                         bool revision)
{
    Q_UNUSED(folderId)
    QJsonObject item;
    item.insert(QStringLiteral("Charset"), QStringLiteral("UTF-8"));
    item.insert(QStringLiteral("Description"), throughUtf8(description));
    if (documentId != 0)
        item.insert(QStringLiteral("DocumentID"), documentId);
    item.insert(QStringLiteral("FileName"), QString::fromUtf8(fileName.toLatin1()));
    item.insert(QStringLiteral("Name"), throughUtf8(name));
    item.insert(QStringLiteral("StatusID"), statusId);

    if (model && model->getColumnCount() > 0) {
        QJsonArray metaData;
        int col = 0;
        const QList<RestForm> forms = model->getForms();
        for (const RestForm &form : forms) {
            // A new revision only carries the forms that belong to revisions.
            if (revision && !form.isLinkToRevision()) {
                col += form.getColumnCount();
                continue;
            }
            QJsonArray fields;
            for (int j = 0; j < form.getColumnCount(); ++j) {
                const RestFormField field = model->getFormField(col, nullptr);
                const QJsonObject object = metaDataField(field, values.value(col));
                ++col;
                if (!object.isEmpty())
                    fields.append(object);
            }
            QJsonObject formObject;
            formObject.insert(QStringLiteral("Fields"), fields);
            formObject.insert(QStringLiteral("Form"), form.id);
            metaData.append(formObject);
        }
        item.insert(QStringLiteral("MetaData"), metaData);
    }

    QJsonObject json;
    json.insert(QStringLiteral("Items"), QJsonArray{item});
    return compact(json);
}
