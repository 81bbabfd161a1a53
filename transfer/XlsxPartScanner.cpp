#include "transfer/XlsxPartScanner.h"

XlsxPartScanner::Token XlsxPartScanner::next()
{
    if (pendingText) {
        pendingText = false;
        if (!decode(textBegin, textEnd, nullptr))
            return GiveUp;
    }
    if (closing) {
        closing = false;
        --depth;
        return EndElement;
    }
    for (;;) {
        const char *p = buf.constData() + pos;
        const char *end = buf.constData() + buf.size();
        Token token = GiveUp;
        const bool done = p < end && *p != '<' ? textRun(p, end, &token) : markup(p, end, &token);
        if (done)
            return token;
    }
}

// Text up to the next '<'. False when the scan goes on (more bytes read, or
// white space outside the root passed over); true with the token otherwise.
bool XlsxPartScanner::textRun(const char *p, const char *end, Token *token)
{
    const char *from = p + searched;
    const char *lt = static_cast<const char *>(std::memchr(from, '<', size_t(end - from)));
    if (!lt) {
        searched = int(end - p);
        if (more())
            return false;
        *token = finish();
        return true;
    }
    searched = 0;
    if (depth == 0) {
        // Outside the root only white space may stand.
        seenMarkup = true; // a declaration after it is an error
        for (const char *q = p; q < lt; ++q) {
            if (*q != ' ' && *q != '\t' && *q != '\n') {
                *token = GiveUp;
                return true;
            }
        }
        pos = int(lt - buf.constData());
        return false;
    }
    textBegin = p;
    textEnd = lt;
    pendingText = true;
    pos = int(lt - buf.constData());
    *token = Characters;
    return true;
}

// The markup at p up to its '>'; the same contract as textRun.
bool XlsxPartScanner::markup(const char *p, const char *end, Token *token)
{
    if (p == end) {
        if (more())
            return false;
        *token = finish();
        return true;
    }
    const char *from = p + searched;
    const char *gt = static_cast<const char *>(std::memchr(from, '>', size_t(end - from)));
    if (!gt) {
        searched = int(end - p);
        *token = GiveUp;
        return !more();
    }
    searched = 0;
    *token = tag(p + 1, gt);
    if (*token == GiveUp)
        return true;
    pos = int(gt + 1 - buf.constData());
    return *token != Characters; // Characters: the declaration, read and passed over
}

bool XlsxPartScanner::restIsUtf8() const
{
    const uchar *p = reinterpret_cast<const uchar *>(buf.constData()) + pos;
    const uchar *end = reinterpret_cast<const uchar *>(buf.constData()) + buf.size();
    while (p < end) {
        const uchar c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        uint code;
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            code = c & 0x1fu;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            code = c & 0x0fu;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            code = c & 0x07u;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3fu);
        }
        if ((length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) ||
            (length == 4 && (code < 0x10000 || code > 0x10ffff)))
            return false;
        p += length;
    }
    return true;
}

bool XlsxPartScanner::collectText(bool onlyTextElements, QString *text)
{
    text->resize(0);
    int level = 1;
    int phonetic = 0;
    int inT = onlyTextElements ? 0 : 1;
    while (level > 0) {
        switch (next()) {
        case StartElement:
            ++level;
            if (nameIs("rPh"))
                ++phonetic;
            else if (nameIs("t"))
                ++inT;
            break;
        case EndElement:
            --level;
            if (nameIs("rPh"))
                --phonetic;
            else if (nameIs("t") && level > 0)
                --inT;
            break;
        case Characters:
            if (inT > 0 && phonetic == 0 &&
                (!appendText(text) || text->size() > XlsxPartReader::maxTextLength))
                return false;
            break;
        case EndDocument:
        case GiveUp:
            return false;
        }
    }
    return true;
}

// More bytes into the buffer, the ones read dropped first. Pointers into
// the buffer are stale afterwards.
bool XlsxPartScanner::more()
{
    if (pos > 0) {
        buf.remove(0, pos);
        pos = 0;
    }
    const int before = buf.size();
    while (buf.size() == before)
        if (!part.feedInto(&buf))
            return false;
    return true;
}

// The part's end: fine after the root element closed, with nothing but
// white space after it. Read from the buffer as more() left it (the bytes
// moved); a part that broke a limit is left to the full reader.
XlsxPartScanner::Token XlsxPartScanner::finish() const
{
    if (depth != 0 || !rootSeen || !part.ok())
        return GiveUp;
    const char *end = buf.constData() + buf.size();
    for (const char *p = buf.constData() + pos; p < end; ++p)
        if (!isSpace(*p))
            return GiveUp;
    return EndDocument;
}

// The name at p (ASCII only, at most one prefix); its end or null.
const char *XlsxPartScanner::name(const char *p, const char *end)
{
    if (p == end || !isNameStart(*p))
        return nullptr;
    const char *start = p;
    int colons = 0;
    for (; p < end && isNameChar(*p); ++p)
        if (*p == ':') {
            if (++colons > 1 || p == start || p + 1 == end || !isNameStart(p[1]))
                return nullptr;
        }
    return p;
}

void XlsxPartScanner::setName(const char *begin, const char *end)
{
    const char *colon = static_cast<const char *>(std::memchr(begin, ':', size_t(end - begin)));
    nameData = colon ? colon + 1 : begin;
    nameSize = int(end - nameData);
}

// The markup between '<' and '>'. Characters stands for the declaration.
XlsxPartScanner::Token XlsxPartScanner::tag(const char *p, const char *end)
{
    if (p == end)
        return GiveUp;
    if (*p == '/')
        return endTag(p, end);
    if (*p == '?')
        return declaration(p, end);
    return startTag(p, end);
}

XlsxPartScanner::Token XlsxPartScanner::endTag(const char *p, const char *end)
{
    const char *e = name(p + 1, end);
    if (!e || depth == 0)
        return GiveUp;
    const std::string &open = stack[depth - 1];
    if (open.size() != size_t(e - p - 1) || std::memcmp(open.data(), p + 1, open.size()) != 0)
        return GiveUp;
    for (const char *q = e; q < end; ++q)
        if (!isSpace(*q))
            return GiveUp;
    setName(p + 1, e);
    --depth;
    return EndElement;
}

XlsxPartScanner::Token XlsxPartScanner::startTag(const char *p, const char *end)
{
    const char *e = name(p, end);
    if (!e || (depth == 0 && rootSeen) || depth >= XlsxPartReader::maxDepth)
        return GiveUp;
    seenMarkup = true;
    const char *tagName = p;
    const char *tagNameEnd = e;
    p = e;
    attributeCount = 0;
    bool empty = false;
    for (;;) {
        const char *spaceStart = p;
        while (p < end && isSpace(*p))
            ++p;
        if (p == end)
            break;
        if (*p == '/') {
            if (p + 1 != end)
                return GiveUp;
            empty = true;
            break;
        }
        if (p == spaceStart || attributeCount == maxAttributes)
            return GiveUp;
        p = readAttribute(p, end);
        if (!p)
            return GiveUp;
    }
    std::string &open = stack[depth];
    open.assign(tagName, size_t(tagNameEnd - tagName));
    setName(open.data(), open.data() + open.size());
    ++depth;
    rootSeen = true;
    closing = empty;
    return StartElement;
}

// One name="value" of a start tag, kept; past its closing quote, or null.
const char *XlsxPartScanner::readAttribute(const char *p, const char *end)
{
    const char *attributeName = p;
    const char *n = name(p, end);
    if (!n)
        return nullptr;
    p = n;
    while (p < end && isSpace(*p))
        ++p;
    if (p == end || *p != '=')
        return nullptr;
    ++p;
    while (p < end && isSpace(*p))
        ++p;
    if (p == end || (*p != '"' && *p != '\''))
        return nullptr;
    const char quote = *p++;
    const char *value = p;
    for (; p < end && *p != quote; ++p) {
        const uchar c = uchar(*p);
        if (c < 0x20 || c >= 0x80 || c == '<' || c == '&')
            return nullptr;
    }
    if (p == end)
        return nullptr; // a '>' inside the value, or no closing quote
    Attribute &attribute = attributes[attributeCount];
    attribute.name = attributeName;
    attribute.nameSize = int(n - attributeName);
    for (int i = 0; i < attributeCount; ++i)
        if (attributes[i].nameSize == attribute.nameSize &&
            std::memcmp(attributes[i].name, attributeName, size_t(attribute.nameSize)) == 0)
            return nullptr;
    attribute.value = value;
    attribute.valueSize = int(p - value);
    ++attributeCount;
    return p + 1;
}

// Only at the very start, only version 1.0 in UTF-8.
XlsxPartScanner::Token XlsxPartScanner::declaration(const char *p, const char *end)
{
    if (seenMarkup || declared || end - p < 2 || end[-1] != '?')
        return GiveUp;
    declared = true;
    seenMarkup = true;
    if (end - p < 5 || std::memcmp(p + 1, "xml", 3) != 0 || !isSpace(p[4]))
        return GiveUp;
    const QByteArray text = QByteArray(p + 1, int(end - p - 2)).simplified();
    static const char *const accepted[] = {
            "xml version=\"1.0\"",
            "xml version=\"1.0\" encoding=\"UTF-8\"",
            "xml version=\"1.0\" encoding=\"utf-8\"",
            "xml version=\"1.0\" standalone=\"yes\"",
            "xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"",
            "xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"",
            "xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"",
            "xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"",
    };
    for (const char *form : accepted)
        if (text == form)
            return Characters;
    return GiveUp;
}

// Text to UTF-16 (out may be null: checked only). Gives up on a carriage
// return (line ends are normalised), a '>' (it may end "]]>"), controls,
// entities other than the five and character references, and bytes that
// aren't well-formed UTF-8 of a character XML allows.
bool XlsxPartScanner::decode(const char *p, const char *end, QString *out)
{
    int at = 0;
    ushort *d = nullptr;
    if (out) {
        at = out->size();
        if (end - p > XlsxPartReader::maxTextLength)
            return false;
        out->resize(at + int(end - p));
        d = reinterpret_cast<ushort *>(out->data()) + at;
    }
    ushort *const start = d;
    while (p < end) {
        const uchar c = uchar(*p);
        if (c >= 0x20 && c < 0x80 && c != '&' && c != '>') {
            if (d)
                *d++ = c;
            ++p;
            continue;
        }
        uint code;
        if (c == '\t' || c == '\n') {
            code = c;
            ++p;
        } else if (c == '&') {
            code = decodeEntity(p, end);
        } else {
            code = decodeUtf8(p, end);
        }
        if (!code)
            return false;
        if (!d)
            continue;
        if (code >= 0x10000) {
            // Four bytes of UTF-8 always became at least two units.
            *d++ = ushort(0xd800 + ((code - 0x10000) >> 10));
            *d++ = ushort(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            *d++ = ushort(code);
        }
    }
    if (out)
        out->resize(at + int(d - start));
    return true;
}

// The entity or character reference at p ('&'), p moved past its ';'; 0
// (p unmoved) for any other.
uint XlsxPartScanner::decodeEntity(const char *&p, const char *end)
{
    const char *semi =
            static_cast<const char *>(std::memchr(p, ';', size_t(qMin<qint64>(end - p, 12))));
    if (!semi)
        return 0;
    const QByteArray entity = QByteArray::fromRawData(p + 1, int(semi - p - 1));
    uint code = 0;
    if (entity == "lt")
        code = '<';
    else if (entity == "gt")
        code = '>';
    else if (entity == "amp")
        code = '&';
    else if (entity == "quot")
        code = '"';
    else if (entity == "apos")
        code = '\'';
    else if (entity.size() >= 2 && entity.at(0) == '#')
        code = characterReference(entity);
    if (code)
        p = semi + 1;
    return code;
}

// The UTF-8 sequence at p of a character XML allows, p moved past it; 0
// (p unmoved) for anything else.
uint XlsxPartScanner::decodeUtf8(const char *&p, const char *end)
{
    const uchar c = uchar(*p);
    uint code;
    if (c >= 0xc2 && c <= 0xdf) {
        if (end - p < 2 || (uchar(p[1]) & 0xc0) != 0x80)
            return 0;
        code = ((c & 0x1fu) << 6) | (uchar(p[1]) & 0x3fu);
        p += 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        if (end - p < 3 || (uchar(p[1]) & 0xc0) != 0x80 || (uchar(p[2]) & 0xc0) != 0x80)
            return 0;
        code = ((c & 0x0fu) << 12) | ((uchar(p[1]) & 0x3fu) << 6) | (uchar(p[2]) & 0x3fu);
        if (code < 0x800 || (code >= 0xd800 && code <= 0xdfff) || code >= 0xfffe)
            return 0;
        p += 3;
    } else if (c >= 0xf0 && c <= 0xf4) {
        if (end - p < 4 || (uchar(p[1]) & 0xc0) != 0x80 || (uchar(p[2]) & 0xc0) != 0x80 ||
            (uchar(p[3]) & 0xc0) != 0x80)
            return 0;
        code = ((c & 0x07u) << 18) | ((uchar(p[1]) & 0x3fu) << 12) | ((uchar(p[2]) & 0x3fu) << 6) |
                (uchar(p[3]) & 0x3fu);
        if (code < 0x10000 || code > 0x10ffff)
            return 0;
        p += 4;
    } else {
        return 0;
    }
    return code;
}

// "#65" or "#x41" as a character XML allows; 0 otherwise.
uint XlsxPartScanner::characterReference(const QByteArray &entity)
{
    const bool hex = entity.at(1) == 'x';
    const int from = hex ? 2 : 1;
    if (entity.size() == from || entity.size() - from > 8)
        return 0;
    uint value = 0;
    for (int i = from; i < entity.size(); ++i) {
        const char c = entity.at(i);
        uint digit;
        if (c >= '0' && c <= '9')
            digit = uint(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = uint(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = uint(c - 'A' + 10);
        else
            return 0;
        value = value * (hex ? 16 : 10) + digit;
    }
    const bool allowed = value == 0x9 || value == 0xa || value == 0xd ||
            (value >= 0x20 && value <= 0xd7ff) || (value >= 0xe000 && value <= 0xfffd) ||
            (value >= 0x10000 && value <= 0x10ffff);
    return allowed ? value : 0;
}
