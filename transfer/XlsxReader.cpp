#include "transfer/XlsxReader.h"

#include "transfer/LocalTimes.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QSet>
#include <QTextCodec>
#include <QTextDecoder>
#include <QTime>
#include <QVector>
#include <QXmlStreamReader>

#include <quazip.h>
#include <quazipfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int maxRow = 1048576;
constexpr int maxColumn = 16384;
constexpr qint64 chunkSize = 64 * 1024;

quint64 cellKey(int row, int column)
{
    return (quint64(quint32(row)) << 32) | quint32(column);
}

// Element and attribute names compared in place: the library's comparison
// is an out-of-line call, made several times for every token.
template <int N>
bool named(const QStringRef &name, const char (&wanted)[N])
{
    if (name.size() != N - 1)
        return false;
    const QChar *c = name.unicode();
    for (int i = 0; i < N - 1; ++i)
        if (c[i].unicode() != ushort(wanted[i]))
            return false;
    return true;
}

// A row, column or style number: plain digits read in place, anything else
// (signs, spaces) as QString::toInt reads it.
int toInt(const QStringRef &text)
{
    const int n = text.size();
    if (n > 0 && n <= 9) {
        const QChar *c = text.unicode();
        int value = 0;
        int i = 0;
        for (; i < n && c[i].unicode() >= '0' && c[i].unicode() <= '9'; ++i)
            value = value * 10 + (c[i].unicode() - '0');
        if (i == n)
            return value;
    }
    return text.toInt();
}

// A number in the C locale. Up to 15 digits without an exponent are exact
// as an integer divided by a power of ten (one correctly rounded division),
// the same double the general parser returns; the rest goes to that parser.
double toDouble(const QString &text, bool *ok)
{
    static const double powersOfTen[] = { 1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15 };
    const QChar *c = text.unicode();
    const int n = text.size();
    const bool negative = n > 0 && c[0].unicode() == '-';
    qint64 mantissa = 0;
    int digits = 0;
    int point = -1; // digits before the decimal point
    for (int i = negative ? 1 : 0; i < n; ++i) {
        const ushort u = c[i].unicode();
        if (u >= '0' && u <= '9' && digits < 15) {
            mantissa = mantissa * 10 + (u - '0');
            ++digits;
        } else if (u == '.' && point < 0 && digits > 0) {
            point = digits;
        } else {
            return text.toDouble(ok);
        }
    }
    if (digits == 0 || point == digits)
        return text.toDouble(ok);
    *ok = true;
    const double value = double(mantissa) / powersOfTen[point < 0 ? 0 : digits - point];
    return negative ? -value : value;
}

// Hands a part's bytes on to the XML reader in a form it reads in linear
// time. Fed in pieces, QXmlStreamReader scans a comment, a processing
// instruction or a CDATA section again from its start for every piece that
// doesn't end it, and checks each attribute against all earlier ones of its
// element. So comments and processing instructions are left out here (the
// XML declaration at the start excepted), CDATA sections become escaped text,
// and tags, attribute counts and runs of text are held to sizes no
// spreadsheet comes near. A DTD ends the part: entities are never expanded.
class MarkupFilter
{
public:
    static constexpr int maxTagBytes = 1024 * 1024;
    static constexpr int maxAttributes = 64;
    static constexpr int maxTextBytes = 8 * 1024 * 1024;

    // Appends the filtered bytes to out; false once the input breaks a limit.
    bool push(const char *data, int size, QByteArray *out)
    {
        if (failed)
            return false;
        if (first) {
            first = false;
            if (!detectEncoding(data, size))
                return !failed;
        }
        if (decoder) {
            const QByteArray utf8 = decoder->toUnicode(data, size).toUtf8();
            filter(utf8.constData(), utf8.size(), out);
        } else {
            filter(data, size, out);
        }
        return !failed;
    }

private:
    enum State : char {
        Content,
        Open, // after '<'
        Bang, // "<!"
        BangDash, // "<!-"
        CdataOpen, // inside "<![CDATA["
        Comment,
        CommentDash,
        CommentDashDash,
        Instruction,
        InstructionQuestion,
        Declaration, // the XML declaration, passed on
        DeclarationQuestion,
        Cdata,
        CdataBracket,
        CdataBracketBracket,
        Tag,
        TagQuoted
    };

    // UTF-16 parts are read as UTF-8 from here on, and a UTF-8 byte order
    // mark is dropped: the XML reader's default is UTF-8. False when the
    // first bytes were all taken.
    bool detectEncoding(const char *&data, int &size)
    {
        const auto byte = [&](int i) { return i < size ? uchar(data[i]) : 0x100; };
        const char *codec = nullptr;
        if (byte(0) == 0xff && byte(1) == 0xfe)
            codec = "UTF-16LE";
        else if (byte(0) == 0xfe && byte(1) == 0xff)
            codec = "UTF-16BE";
        else if (byte(0) == '<' && byte(1) == 0)
            codec = "UTF-16LE";
        else if (byte(0) == 0 && byte(1) == '<')
            codec = "UTF-16BE";
        if (codec) {
            // The declaration names UTF-16, which the bytes no longer are.
            keepDeclaration = false;
            decoder.reset(QTextCodec::codecForName(codec)->makeDecoder());
            if (byte(1) != 0 && byte(0) != 0) {
                data += 2; // the byte order mark
                size -= 2;
            }
        } else if (byte(0) == 0xef && byte(1) == 0xbb && byte(2) == 0xbf) {
            data += 3;
            size -= 3;
        }
        return size > 0;
    }

    void fail() { failed = true; }

    void filter(const char *p, int size, QByteArray *out)
    {
        const char *end = p + size;
        out->reserve(out->size() + size);
        while (p < end && !failed) {
            switch (state) {
            case Content: {
                const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
                const char *stop = lt ? lt : end;
                textBytes += stop - p;
                if (textBytes > maxTextBytes)
                    return fail();
                out->append(p, int(stop - p));
                p = stop;
                if (lt && lt + 1 < end && lt[1] != '!' && lt[1] != '?') {
                    // The common case, a start or end tag, taken from its '<'.
                    state = Tag;
                    tagBytes = 0;
                    attributes = 0;
                    started = true;
                } else if (lt) {
                    ++p;
                    state = Open;
                }
                break;
            }
            case Open:
                if (*p == '!') {
                    state = Bang;
                    ++p;
                } else if (*p == '?') {
                    state = started || !keepDeclaration ? Instruction : Declaration;
                    if (state == Declaration) {
                        out->append("<?", 2);
                        tagBytes = 2;
                    }
                    ++p;
                } else {
                    out->append('<');
                    state = Tag;
                    tagBytes = 1;
                    attributes = 0;
                }
                started = true;
                break;
            case Bang:
                if (*p == '-') {
                    state = BangDash;
                    ++p;
                } else if (*p == '[') {
                    state = CdataOpen;
                    matched = 2; // "<!["
                    ++p;
                } else {
                    return fail(); // a DTD or worse
                }
                break;
            case BangDash:
                if (*p != '-')
                    return fail();
                state = Comment;
                ++p;
                break;
            case CdataOpen: {
                static const char opening[] = "<![CDATA[";
                if (*p != opening[++matched])
                    return fail();
                ++p;
                if (matched == int(sizeof opening) - 2)
                    state = Cdata;
                break;
            }
            case Comment: {
                const char *dash = static_cast<const char *>(std::memchr(p, '-', size_t(end - p)));
                p = dash ? dash + 1 : end;
                if (dash)
                    state = CommentDash;
                break;
            }
            case CommentDash:
                state = *p == '-' ? CommentDashDash : Comment;
                ++p;
                break;
            case CommentDashDash:
                if (*p == '>')
                    endMarkup();
                else if (*p != '-')
                    state = Comment;
                ++p;
                break;
            case Instruction: {
                const char *q = static_cast<const char *>(std::memchr(p, '?', size_t(end - p)));
                p = q ? q + 1 : end;
                if (q)
                    state = InstructionQuestion;
                break;
            }
            case InstructionQuestion:
                if (*p == '>')
                    endMarkup();
                else if (*p != '?')
                    state = Instruction;
                ++p;
                break;
            case Declaration:
            case DeclarationQuestion:
                if (++tagBytes > maxTagBytes)
                    return fail();
                out->append(*p);
                if (state == DeclarationQuestion && *p == '>')
                    endMarkup();
                else
                    state = *p == '?' ? DeclarationQuestion : Declaration;
                ++p;
                break;
            case Cdata:
            case CdataBracket:
            case CdataBracketBracket:
                cdata(p, end, out);
                break;
            case Tag:
            case TagQuoted:
                tag(p, end, out);
                break;
            }
        }
    }

    void endMarkup()
    {
        state = Content;
        textBytes = 0;
    }

    // CDATA content as escaped text; "]]>" ends it.
    void cdata(const char *&p, const char *end, QByteArray *out)
    {
        for (; p < end; ++p) {
            const char c = *p;
            if (c == ']') {
                if (state == CdataBracketBracket) {
                    out->append(']'); // "]]]": the first bracket is text
                } else {
                    state = state == Cdata ? CdataBracket : CdataBracketBracket;
                }
                continue;
            }
            if (c == '>' && state == CdataBracketBracket) {
                ++p;
                state = Content; // the text run goes on after the section
                return;
            }
            if (state != Cdata) {
                out->append(state == CdataBracket ? "]" : "]]", state == CdataBracket ? 1 : 2);
                textBytes += state == CdataBracket ? 1 : 2;
                state = Cdata;
            }
            if (c == '<') {
                out->append("&lt;", 4);
                textBytes += 4;
            } else if (c == '&') {
                out->append("&amp;", 5);
                textBytes += 5;
            } else if (c == '>') {
                out->append("&gt;", 4);
                textBytes += 4;
            } else {
                out->append(c);
                ++textBytes;
            }
            if (textBytes > maxTextBytes)
                return fail();
        }
    }

    // A start or end tag, passed on; quoted values may hold '>'.
    void tag(const char *&p, const char *end, QByteArray *out)
    {
        const char *from = p;
        for (; p < end; ++p) {
            const char c = *p;
            if (state == TagQuoted) {
                const char *q = static_cast<const char *>(std::memchr(p, quote, size_t(end - p)));
                if (!q) {
                    p = end;
                    break;
                }
                p = q;
                state = Tag;
            } else if (!tagSpecial[uchar(c)]) {
                continue;
            } else if (c == '"' || c == '\'') {
                quote = c;
                state = TagQuoted;
            } else if (c == '=') {
                if (++attributes > maxAttributes)
                    return fail();
            } else if (c == '>') {
                ++p;
                tagBytes += int(p - from);
                out->append(from, int(p - from));
                endMarkup();
                return;
            }
        }
        tagBytes += int(p - from);
        if (tagBytes > maxTagBytes)
            return fail();
        out->append(from, int(p - from));
    }

    // The bytes that matter in a tag outside quotes.
    struct TagSpecial
    {
        bool table[256] = {};
        TagSpecial() { table[uchar('"')] = table[uchar('\'')] = table[uchar('=')] = table[uchar('>')] = true; }
        bool operator[](uchar c) const { return table[c]; }
    };
    static const TagSpecial tagSpecial;

    std::unique_ptr<QTextDecoder> decoder;
    State state = Content;
    char quote = 0;
    bool first = true;
    bool started = false; // past the place of the XML declaration
    bool keepDeclaration = true;
    bool failed = false;
    int matched = 0;
    int tagBytes = 0;
    int attributes = 0;
    qint64 textBytes = 0;
};

const MarkupFilter::TagSpecial MarkupFilter::tagSpecial;

// Streams one part of the package through QXmlStreamReader, inflating it in
// chunks so memory stays flat whatever the part's size. Part names are found
// ignoring letter case, as producers spell them differently from their
// relationships. A DTD, a broken zip entry, bad XML, nesting deeper than a
// spreadsheet needs or too many bytes all end the part with failed set.
class PartReader
{
public:
    // A worksheet needs about eight levels (worksheet, sheetData, row, c,
    // is, r, t and an alternate-content wrapper or two).
    static constexpr int maxDepth = 32;

    PartReader(QuaZip &zip, const QString &name) : file(&zip)
    {
        // Prefixed element names are matched by their local part.
        xml.setNamespaceProcessing(false);
        if (!zip.setCurrentFile(name, QuaZip::csInsensitive)) {
            failed = true;
            return;
        }
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info) || qint64(info.uncompressedSize) > XlsxReader::maxPartBytes
            || !file.open(QIODevice::ReadOnly))
            failed = true;
    }

    ~PartReader()
    {
        if (file.isOpen())
            file.close();
    }

    bool ok() const { return !failed; }

    // The next token, or Invalid once anything went wrong.
    QXmlStreamReader::TokenType next()
    {
        while (!failed) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (++depth > maxDepth)
                    break;
                return token;
            }
            if (token == QXmlStreamReader::EndElement)
                --depth;
            if (token == QXmlStreamReader::DTD)
                break;
            if (token != QXmlStreamReader::Invalid)
                return token;
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || !feed())
                break;
        }
        failed = true;
        return QXmlStreamReader::Invalid;
    }

    bool atEnd() const { return xml.tokenType() == QXmlStreamReader::EndDocument; }

    // Runs to the end of the current element and sets text to the text of
    // its <t> children and of their runs (rich text), skipping phonetic runs;
    // with onlyTextElements false, to all the element's text. text keeps its
    // buffer, so numbers cost no allocation.
    bool collectText(bool onlyTextElements, QString *text)
    {
        text->resize(0);
        int level = 1;
        int phonetic = 0;
        int inT = onlyTextElements ? 0 : 1;
        while (level > 0) {
            switch (next()) {
            case QXmlStreamReader::StartElement:
                ++level;
                if (named(xml.name(), "rPh"))
                    ++phonetic;
                else if (named(xml.name(), "t"))
                    ++inT;
                break;
            case QXmlStreamReader::EndElement:
                --level;
                if (named(xml.name(), "rPh"))
                    --phonetic;
                else if (named(xml.name(), "t") && level > 0)
                    --inT;
                break;
            case QXmlStreamReader::Characters:
                if (inT > 0 && phonetic == 0) {
                    if (text->size() + xml.text().size() > maxTextLength)
                        return false;
                    text->append(xml.text());
                }
                break;
            case QXmlStreamReader::Invalid:
                return false;
            default:
                break;
            }
        }
        return true;
    }

    // For the fast scanner: appends the next filtered piece of the part to
    // out. False at the part's end or once anything went wrong (failed set).
    bool feedInto(QByteArray *out)
    {
        if (failed)
            return false;
        if (file.atEnd())
            return false;
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got <= 0)
            return false;
        bytes += got;
        if (bytes > XlsxReader::maxPartBytes || !filter.push(chunk.constData(), int(got), out)) {
            failed = true;
            return false;
        }
        return true;
    }

    QXmlStreamReader xml;

    // A cell holds at most 32,767 characters; rich text runs add up to it.
    static constexpr int maxTextLength = 1024 * 1024;

private:

    bool feed()
    {
        // A chunk may filter down to nothing (all comment): read on.
        QByteArray filtered;
        while (filtered.isEmpty()) {
            if (file.atEnd())
                return false;
            const qint64 got = file.read(chunk.data(), chunk.size());
            if (got <= 0)
                return false;
            bytes += got;
            if (bytes > XlsxReader::maxPartBytes || !filter.push(chunk.constData(), int(got), &filtered))
                return false;
        }
        xml.addData(filtered);
        return true;
    }

    QuaZipFile file;
    MarkupFilter filter;
    QByteArray chunk = QByteArray(int(chunkSize), Qt::Uninitialized);
    qint64 bytes = 0;
    int depth = 0;
    bool failed = false;
};

// A lean reader for the worksheet and shared strings, the parts that hold
// nearly all of a file's bytes: it works on the filtered UTF-8 in place and
// makes UTF-16 only of the texts kept, where QXmlStreamReader converts and
// copies every byte. It takes the plain XML spreadsheet writers produce and
// checks it as strictly as that reader does; anything else it is unsure of
// (other entities, a '>' or carriage return in text, bytes outside ASCII in a
// tag, an unusual declaration) makes it give up, and the part is read again
// by QXmlStreamReader from its start, which then decides.
class PartScanner
{
public:
    enum Token { StartElement, EndElement, Characters, EndDocument, GiveUp };

    explicit PartScanner(PartReader &part) : part(part) {}

    Token next()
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
            if (p < end && *p != '<') {
                const char *from = p + searched;
                const char *lt = static_cast<const char *>(std::memchr(from, '<', size_t(end - from)));
                if (!lt) {
                    searched = int(end - p);
                    if (!more())
                        return finish(p, end);
                    continue;
                }
                searched = 0;
                if (depth == 0) {
                    // Outside the root only white space may stand.
                    seenMarkup = true; // a declaration after it is an error
                    for (const char *q = p; q < lt; ++q)
                        if (*q != ' ' && *q != '\t' && *q != '\n')
                            return GiveUp;
                    pos = int(lt - buf.constData());
                    continue;
                }
                textBegin = p;
                textEnd = lt;
                pendingText = true;
                pos = int(lt - buf.constData());
                return Characters;
            }
            if (p == end) {
                if (!more())
                    return finish(p, end);
                continue;
            }
            const char *from = p + searched;
            const char *gt = static_cast<const char *>(std::memchr(from, '>', size_t(end - from)));
            if (!gt) {
                searched = int(end - p);
                if (!more())
                    return GiveUp;
                continue;
            }
            searched = 0;
            const Token token = tag(p + 1, gt);
            if (token == GiveUp)
                return GiveUp;
            pos = int(gt + 1 - buf.constData());
            if (token != Characters) // the declaration, read and passed over
                return token;
        }
    }

    // Whether the bytes read but not yet taken are well-formed UTF-8. The
    // full reader converts each piece it is given as a whole and fails on a
    // bad sequence anywhere in it, even past the place it stops reading.
    bool restIsUtf8() const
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
            if ((length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff)))
                || (length == 4 && (code < 0x10000 || code > 0x10ffff)))
                return false;
            p += length;
        }
        return true;
    }

    // The local name of the element just started or ended.
    template <int N>
    bool nameIs(const char (&wanted)[N]) const
    {
        return nameSize == N - 1 && std::memcmp(nameData, wanted, N - 1) == 0;
    }

    struct Value
    {
        const char *data = nullptr; // null when absent
        int size = 0;
    };
    // The value of a start tag's attribute by its full name.
    template <int N>
    Value attribute(const char (&wanted)[N]) const
    {
        for (int i = 0; i < attributeCount; ++i)
            if (attributes[i].nameSize == N - 1
                && std::memcmp(attributes[i].name, wanted, N - 1) == 0)
                return { attributes[i].value, attributes[i].valueSize };
        return {};
    }

    // The text just returned as Characters, appended to out; false (give up)
    // when it isn't plain.
    bool appendText(QString *out)
    {
        pendingText = false;
        return decode(textBegin, textEnd, out);
    }

private:
    struct Attribute
    {
        const char *name;
        int nameSize;
        const char *value;
        int valueSize;
    };

    static bool isNameStart(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    static bool isNameChar(char c)
    {
        return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

    // More bytes into the buffer, the ones read dropped first. Pointers into
    // the buffer are stale afterwards.
    bool more()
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
    // white space after it.
    Token finish(const char *p, const char *end)
    {
        if (depth != 0 || !rootSeen)
            return GiveUp;
        for (; p < end; ++p)
            if (!isSpace(*p))
                return GiveUp;
        return EndDocument;
    }

    // The name at p (ASCII only, at most one prefix); its end or null.
    static const char *name(const char *p, const char *end)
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

    void setName(const char *begin, const char *end)
    {
        const char *colon = static_cast<const char *>(std::memchr(begin, ':', size_t(end - begin)));
        nameData = colon ? colon + 1 : begin;
        nameSize = int(end - nameData);
    }

    // The markup between '<' and '>'. Characters stands for the declaration.
    Token tag(const char *p, const char *end)
    {
        if (p == end)
            return GiveUp;
        if (*p == '/') {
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
        if (*p == '?')
            return declaration(p, end);
        const char *e = name(p, end);
        if (!e || (depth == 0 && rootSeen) || depth >= PartReader::maxDepth)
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
            const char *attributeName = p;
            const char *n = name(p, end);
            if (!n)
                return GiveUp;
            p = n;
            while (p < end && isSpace(*p))
                ++p;
            if (p == end || *p != '=')
                return GiveUp;
            ++p;
            while (p < end && isSpace(*p))
                ++p;
            if (p == end || (*p != '"' && *p != '\''))
                return GiveUp;
            const char quote = *p++;
            const char *value = p;
            for (; p < end && *p != quote; ++p) {
                const uchar c = uchar(*p);
                if (c < 0x20 || c >= 0x80 || c == '<' || c == '&')
                    return GiveUp;
            }
            if (p == end)
                return GiveUp; // a '>' inside the value, or no closing quote
            Attribute &attribute = attributes[attributeCount];
            attribute.name = attributeName;
            attribute.nameSize = int(n - attributeName);
            for (int i = 0; i < attributeCount; ++i)
                if (attributes[i].nameSize == attribute.nameSize
                    && std::memcmp(attributes[i].name, attributeName, size_t(attribute.nameSize)) == 0)
                    return GiveUp;
            attribute.value = value;
            attribute.valueSize = int(p - value);
            ++attributeCount;
            ++p;
        }
        std::string &open = stack[depth];
        open.assign(tagName, size_t(tagNameEnd - tagName));
        setName(open.data(), open.data() + open.size());
        ++depth;
        rootSeen = true;
        closing = empty;
        return StartElement;
    }

    // Only at the very start, only version 1.0 in UTF-8.
    Token declaration(const char *p, const char *end)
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
    static bool decode(const char *p, const char *end, QString *out)
    {
        int at = 0;
        ushort *d = nullptr;
        if (out) {
            at = out->size();
            if (end - p > PartReader::maxTextLength)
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
                const char *semi = static_cast<const char *>(std::memchr(p, ';', size_t(qMin<qint64>(end - p, 12))));
                if (!semi)
                    return false;
                const QByteArray entity = QByteArray::fromRawData(p + 1, int(semi - p - 1));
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
                else
                    return false;
                if (!code)
                    return false;
                p = semi + 1;
            } else if (c >= 0xc2 && c <= 0xdf) {
                if (end - p < 2 || (uchar(p[1]) & 0xc0) != 0x80)
                    return false;
                code = ((c & 0x1fu) << 6) | (uchar(p[1]) & 0x3fu);
                p += 2;
            } else if (c >= 0xe0 && c <= 0xef) {
                if (end - p < 3 || (uchar(p[1]) & 0xc0) != 0x80 || (uchar(p[2]) & 0xc0) != 0x80)
                    return false;
                code = ((c & 0x0fu) << 12) | ((uchar(p[1]) & 0x3fu) << 6) | (uchar(p[2]) & 0x3fu);
                if (code < 0x800 || (code >= 0xd800 && code <= 0xdfff) || code >= 0xfffe)
                    return false;
                p += 3;
            } else if (c >= 0xf0 && c <= 0xf4) {
                if (end - p < 4 || (uchar(p[1]) & 0xc0) != 0x80 || (uchar(p[2]) & 0xc0) != 0x80
                    || (uchar(p[3]) & 0xc0) != 0x80)
                    return false;
                code = ((c & 0x07u) << 18) | ((uchar(p[1]) & 0x3fu) << 12) | ((uchar(p[2]) & 0x3fu) << 6)
                        | (uchar(p[3]) & 0x3fu);
                if (code < 0x10000 || code > 0x10ffff)
                    return false;
                p += 4;
            } else {
                return false;
            }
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

    // "#65" or "#x41" as a character XML allows; 0 otherwise.
    static uint characterReference(const QByteArray &entity)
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
        const bool allowed = value == 0x9 || value == 0xa || value == 0xd || (value >= 0x20 && value <= 0xd7ff)
                || (value >= 0xe000 && value <= 0xfffd) || (value >= 0x10000 && value <= 0x10ffff);
        return allowed ? value : 0;
    }

    static constexpr int maxAttributes = 64;

    PartReader &part;
    QByteArray buf;
    int pos = 0;
    // Bytes after pos already searched in vain for the end of a long text
    // or tag: each new piece is searched once, not the whole run again.
    int searched = 0;
    const char *textBegin = nullptr;
    const char *textEnd = nullptr;
    bool pendingText = false;
    bool closing = false; // an empty element: its end comes next
    bool rootSeen = false;
    bool seenMarkup = false;
    bool declared = false;
    int depth = 0;
    std::string stack[PartReader::maxDepth]; // the open elements' full names
    const char *nameData = nullptr;
    int nameSize = 0;
    Attribute attributes[maxAttributes];
    int attributeCount = 0;
};

struct Relationship
{
    QString type;
    QString target;
};

// Part name of a relationship target: absolute targets start at the package
// root, relative ones at the folder of the part that owns the relationships.
QString resolveTarget(const QString &baseFolder, const QString &target)
{
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1)
                                                       : baseFolder + QLatin1Char('/') + target;
    path = QDir::cleanPath(path);
    if (path.startsWith(QLatin1Char('/')))
        path = path.mid(1);
    if (path.isEmpty() || path == QLatin1String("..") || path.startsWith(QLatin1String("../")))
        return QString();
    return path;
}

QString folderOf(const QString &part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

// Relationships of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
bool readRelationships(QuaZip &zip, const QString &part, QHash<QString, Relationship> *out)
{
    const QString folder = folderOf(part);
    const QString name = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    const QString relsPart =
            (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QLatin1String("_rels/") + name
            + QLatin1String(".rels");
    PartReader reader(zip, relsPart);
    if (!reader.ok())
        return false;
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        if (reader.xml.tokenType() != QXmlStreamReader::StartElement
            || reader.xml.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes attributes = reader.xml.attributes();
        if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        const QString target =
                resolveTarget(folder, attributes.value(QLatin1String("Target")).toString());
        if (!target.isEmpty())
            out->insert(attributes.value(QLatin1String("Id")).toString(),
                        { attributes.value(QLatin1String("Type")).toString(), target });
    }
    return reader.ok();
}

QString targetOfType(const QHash<QString, Relationship> &relationships, const QString &suffix)
{
    for (const Relationship &relationship : relationships)
        if (relationship.type.endsWith(suffix))
            return relationship.target;
    return QString();
}

// Whether a number format shows dates or times. Only the first section
// counts (the one for positive numbers); in it, the letters d, m, y, h and s
// outside quoted text, escaped characters and brackets (colours, conditions,
// locales) make a date, and so do elapsed-time brackets such as [h].
bool isDateFormat(const QString &code)
{
    for (int i = 0; i < code.size(); ++i) {
        const ushort c = code.at(i).toLower().unicode();
        switch (c) {
        case ';':
            return false;
        case '"': {
            const int end = code.indexOf(QLatin1Char('"'), i + 1);
            i = end < 0 ? code.size() : end;
            break;
        }
        case '\\':
        case '_':
        case '*':
            ++i;
            break;
        case '[': {
            const int end = code.indexOf(QLatin1Char(']'), i + 1);
            const QString inside = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            if (!inside.isEmpty()
                && (inside.count(QLatin1Char('h')) == inside.size()
                    || inside.count(QLatin1Char('m')) == inside.size()
                    || inside.count(QLatin1Char('s')) == inside.size()))
                return true;
            i = end < 0 ? code.size() : end;
            break;
        }
        case 'd':
        case 'm':
        case 'y':
        case 'h':
        case 's':
            return true;
        default:
            break;
        }
    }
    return false;
}

bool isBuiltinDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// Whether each cell style (index = the cell's "s") shows a date or time.
bool readStyles(QuaZip &zip, const QString &part, QVector<bool> *dates)
{
    PartReader reader(zip, part);
    if (!reader.ok())
        return false;
    QHash<int, bool> custom;
    bool inCellXfs = false;
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        const auto token = reader.xml.tokenType();
        if (token == QXmlStreamReader::EndElement && reader.xml.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = reader.xml.name();
        const QXmlStreamAttributes attributes = reader.xml.attributes();
        if (name == QLatin1String("numFmt")) {
            custom.insert(attributes.value(QLatin1String("numFmtId")).toInt(),
                          isDateFormat(attributes.value(QLatin1String("formatCode")).toString()));
        } else if (name == QLatin1String("cellXfs")) {
            inCellXfs = true;
        } else if (inCellXfs && name == QLatin1String("xf")) {
            const int id = attributes.value(QLatin1String("numFmtId")).toInt();
            if (dates->size() >= XlsxReader::maxCells)
                return false;
            dates->append(custom.contains(id) ? custom.value(id) : isBuiltinDateFormat(id));
        }
    }
    return reader.ok();
}

// Memory a kept text costs: its characters and the string's own header.
qint64 textCost(const QString &text)
{
    return 32 + 2 * qint64(text.size());
}

bool readSharedStringsFully(QuaZip &zip, const QString &part, QVector<QString> *strings, qint64 *kept)
{
    PartReader reader(zip, part);
    if (!reader.ok())
        return false;
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        if (reader.xml.tokenType() == QXmlStreamReader::StartElement
            && reader.xml.name() == QLatin1String("si")) {
            QString text;
            if (strings->size() >= XlsxReader::maxCells || !reader.collectText(true, &text))
                return false;
            *kept += textCost(text);
            if (*kept > XlsxReader::maxKeptBytes)
                return false;
            // A copy of its exact size: text keeps its buffer (grown by
            // appending, up to twice the length) for the next string.
            strings->append(QString(text.constData(), text.size()));
        }
    }
    return reader.ok();
}

enum class CellType { Number, SharedString, Boolean, IsoDate, Text };

CellType cellType(const QStringRef &t)
{
    if (named(t, "s"))
        return CellType::SharedString;
    if (named(t, "b"))
        return CellType::Boolean;
    if (named(t, "d"))
        return CellType::IsoDate;
    // Formula text, inline text and error values are all shown as text.
    if (named(t, "str") || named(t, "inlineStr") || named(t, "e"))
        return CellType::Text;
    return CellType::Number;
}

enum class Scan { Done, Failed, GaveUp };

// The scanner's counterpart of PartReader::collectText.
Scan scanText(PartScanner &scanner, bool onlyTextElements, QString *text)
{
    text->resize(0);
    int level = 1;
    int phonetic = 0;
    int inT = onlyTextElements ? 0 : 1;
    while (level > 0) {
        switch (scanner.next()) {
        case PartScanner::StartElement:
            ++level;
            if (scanner.nameIs("rPh"))
                ++phonetic;
            else if (scanner.nameIs("t"))
                ++inT;
            break;
        case PartScanner::EndElement:
            --level;
            if (scanner.nameIs("rPh"))
                --phonetic;
            else if (scanner.nameIs("t") && level > 0)
                --inT;
            break;
        case PartScanner::Characters:
            if (inT > 0 && phonetic == 0
                && (!scanner.appendText(text) || text->size() > PartReader::maxTextLength))
                return Scan::GaveUp;
            break;
        case PartScanner::EndDocument:
        case PartScanner::GiveUp:
            return Scan::GaveUp;
        }
    }
    return Scan::Done;
}

// Plain digits, 1 to maxDigits of them; -1 for anything else.
int plainNumber(const PartScanner::Value &value, int maxDigits)
{
    if (value.size < 1 || value.size > maxDigits)
        return -1;
    int number = 0;
    for (int i = 0; i < value.size; ++i) {
        const char c = value.data[i];
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The shared strings through the scanner; GaveUp leaves strings to be
// read again.
Scan scanSharedStrings(PartScanner &scanner, QVector<QString> *strings, qint64 *kept)
{
    QString text;
    text.reserve(256); // kept across strings: resize(0) keeps a reserved buffer
    for (;;) {
        switch (scanner.next()) {
        case PartScanner::EndDocument:
            return Scan::Done;
        case PartScanner::GiveUp:
            return Scan::GaveUp;
        case PartScanner::StartElement:
            if (!scanner.nameIs("si"))
                break;
            if (strings->size() >= XlsxReader::maxCells)
                return Scan::Failed;
            if (scanText(scanner, true, &text) != Scan::Done)
                return Scan::GaveUp;
            *kept += textCost(text);
            if (*kept > XlsxReader::maxKeptBytes)
                return Scan::Failed;
            strings->append(QString(text.constData(), text.size()));
            break;
        default:
            break;
        }
    }
}

// The worksheet's cells through the scanner, each handed to keep(row,
// column, type, style, text), which is false once a cap is broken. Cell
// references, styles and row numbers are taken in their plain form only;
// others are left to the full reader.
template <class Keep>
Scan scanSheet(PartScanner &scanner, const Keep &keep)
{
    QString text;
    text.reserve(256);
    int row = 0;
    int column = 0;
    for (;;) {
        const PartScanner::Token token = scanner.next();
        if (token == PartScanner::GiveUp)
            return Scan::GaveUp;
        if (token == PartScanner::EndDocument)
            return Scan::Done;
        if (token == PartScanner::EndElement && scanner.nameIs("sheetData"))
            return scanner.restIsUtf8() ? Scan::Done : Scan::GaveUp;
        if (token != PartScanner::StartElement)
            continue;
        if (scanner.nameIs("row")) {
            const PartScanner::Value r = scanner.attribute("r");
            if (r.size == 0) {
                ++row;
            } else {
                row = plainNumber(r, 9);
                if (row < 0)
                    return Scan::GaveUp;
            }
            column = 0;
            if (row < 1 || row > maxRow)
                return Scan::Failed;
            continue;
        }
        if (!scanner.nameIs("c"))
            continue;

        const PartScanner::Value reference = scanner.attribute("r");
        const PartScanner::Value t = scanner.attribute("t");
        const PartScanner::Value s = scanner.attribute("s");
        if (reference.size == 0) {
            if (row < 1 || ++column > maxColumn)
                return Scan::Failed;
        } else {
            // "AB12": letters, then up to seven digits.
            int c = 0;
            int i = 0;
            for (; i < reference.size && i < 4; ++i) {
                const char u = reference.data[i];
                if (u >= 'a' && u <= 'z')
                    c = c * 26 + (u - 'a' + 1);
                else if (u >= 'A' && u <= 'Z')
                    c = c * 26 + (u - 'A' + 1);
                else
                    break;
            }
            const int r = plainNumber({ reference.data + i, reference.size - i }, 7);
            if (i == 0 || r < 0)
                return Scan::GaveUp;
            if (c > maxColumn || r < 1 || r > maxRow)
                return Scan::Failed;
            row = r;
            column = c;
        }
        const auto typeIs = [&t](const char *wanted) {
            return t.size == int(std::strlen(wanted)) && std::memcmp(t.data, wanted, size_t(t.size)) == 0;
        };
        CellType type = CellType::Number;
        if (typeIs("s"))
            type = CellType::SharedString;
        else if (typeIs("b"))
            type = CellType::Boolean;
        else if (typeIs("d"))
            type = CellType::IsoDate;
        else if (typeIs("str") || typeIs("inlineStr") || typeIs("e"))
            type = CellType::Text;
        int style = 0;
        if (s.size > 0) {
            style = plainNumber(s, 9);
            if (style < 0)
                return Scan::GaveUp;
        }

        bool hasValue = false;
        int depth = 1;
        while (depth > 0) {
            switch (scanner.next()) {
            case PartScanner::EndElement:
                --depth;
                break;
            case PartScanner::StartElement: {
                const bool v = scanner.nameIs("v");
                if (v || scanner.nameIs("is")) {
                    if (scanText(scanner, !v, &text) != Scan::Done)
                        return Scan::GaveUp;
                    hasValue = true;
                } else {
                    ++depth;
                }
                break;
            }
            case PartScanner::Characters:
                break;
            case PartScanner::EndDocument:
            case PartScanner::GiveUp:
                return Scan::GaveUp;
            }
        }
        if (!hasValue || text.isEmpty())
            continue;
        if (!keep(row, column, type, style, text))
            return Scan::Failed;
    }
}

// The shared strings, through the scanner when it can.
bool readSharedStrings(QuaZip &zip, const QString &part, QVector<QString> *strings, qint64 *kept)
{
    const qint64 before = *kept;
    {
        PartReader reader(zip, part);
        if (!reader.ok())
            return false;
        PartScanner scanner(reader);
        const Scan result = scanSharedStrings(scanner, strings, kept);
        if (result != Scan::GaveUp)
            return result == Scan::Done;
    }
    strings->clear();
    strings->squeeze();
    *kept = before;
    return readSharedStringsFully(zip, part, strings, kept);
}

// "AB12" -> column 28, row 12.
bool parseReference(const QStringRef &reference, int *row, int *column)
{
    int c = 0;
    int i = 0;
    for (; i < reference.size(); ++i) {
        const ushort u = reference.at(i).unicode();
        if (u >= 'a' && u <= 'z')
            c = c * 26 + (u - 'a' + 1);
        else if (u >= 'A' && u <= 'Z')
            c = c * 26 + (u - 'A' + 1);
        else
            break;
        if (c > maxColumn)
            return false;
    }
    // The row: plain digits in place, anything else as QString::toInt reads it.
    bool ok = true;
    int r = 0;
    const int n = reference.size();
    if (n - i > 0 && n - i <= 7) {
        for (int j = i; j < n && ok; ++j) {
            const ushort u = reference.at(j).unicode();
            ok = u >= '0' && u <= '9';
            r = r * 10 + (u - '0');
        }
    } else {
        ok = false;
    }
    if (!ok)
        r = reference.mid(i).toInt(&ok);
    if (i == 0 || !ok || r < 1 || r > maxRow)
        return false;
    *row = r;
    *column = c;
    return true;
}

// A date serial as the value it stands for: below 1 a time of day, a whole
// number a date, anything else a local date and time. The fraction is the
// time of day rounded to the millisecond. The 1900 system counts a
// 29 February 1900 that never was: serial 60 reads as 1 March 1900.
QVariant serialToDate(double serial, bool date1904, LocalTimes *times)
{
    // Beyond 9999-12-31 no date exists; such numbers stay numbers.
    if (!(serial >= 0.0 && serial < 2958466.0))
        return serial;
    const qint64 msPerDay = 86400000;
    const double whole = std::floor(serial);
    qint64 days = qint64(whole);
    qint64 msOfDay = std::llround((serial - whole) * double(msPerDay));
    if (msOfDay >= msPerDay) {
        ++days;
        msOfDay -= msPerDay;
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(msOfDay));
    if (days == 0)
        return time;
    QDate date;
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days < 60)
        date = QDate(1899, 12, 31).addDays(days);
    else if (days == 60)
        date = QDate(1900, 3, 1);
    else
        date = QDate(1899, 12, 30).addDays(days);
    if (msOfDay == 0)
        return date;
    return times->get(date, time);
}

QVariant isoToDate(const QString &text)
{
    if (text.contains(QLatin1Char('T'))) {
        const QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
        return value.isValid() ? QVariant(value) : QVariant(text);
    }
    if (text.contains(QLatin1Char(':'))) {
        const QTime value = QTime::fromString(text, Qt::ISODateWithMs);
        return value.isValid() ? QVariant(value) : QVariant(text);
    }
    const QDate value = QDate::fromString(text, Qt::ISODate);
    return value.isValid() ? QVariant(value) : QVariant(text);
}

} // namespace

XlsxReader::XlsxReader(const QString &path)
{
    QuaZip zip(path);
    finishLoad(zip);
}

XlsxReader::XlsxReader(QIODevice *device)
{
    QuaZip zip(device);
    finishLoad(zip);
}

void XlsxReader::finishLoad(QuaZip &zip)
{
    loaded = load(zip);
    if (!loaded) {
        blocks.clear();
        count = 0;
        return;
    }
    if (!sorted) {
        QVector<Cell> all;
        all.reserve(count);
        for (QVector<Cell> &block : blocks)
            for (Cell &cell : block)
                all.append(std::move(cell));
        std::stable_sort(all.begin(), all.end(),
                         [](const Cell &a, const Cell &b) { return a.key < b.key; });
        blocks.clear();
        count = 0;
        for (Cell &cell : all)
            store(cell.key, std::move(cell.value));
        sorted = true;
    }
}

void XlsxReader::store(quint64 key, QVariant &&value)
{
    if (count > 0 && cellAt(count - 1).key >= key)
        sorted = false;
    if ((count & (blockSize - 1)) == 0) {
        blocks.append(QVector<Cell>());
        blocks.last().reserve(blockSize);
    }
    blocks.last().append({ key, std::move(value) });
    ++count;
}

QVariant XlsxReader::read(int row, int column) const
{
    if (row < 1 || column < 1)
        return QVariant();
    const quint64 key = cellKey(row, column);
    // Reads go row by row, cell by cell: the wanted cell is usually the one
    // found last or the next; a search only otherwise.
    int i = next;
    if (i > 0 && i <= count && cellAt(i - 1).key == key) {
        --i;
    } else if (!(i < count && cellAt(i).key == key)) {
        int low = 0;
        int high = count;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (cellAt(middle).key < key)
                low = middle + 1;
            else
                high = middle;
        }
        i = low;
    }
    if (i >= count || cellAt(i).key != key) {
        next = i;
        return QVariant();
    }
    next = i + 1;
    return cellAt(i).value;
}

bool XlsxReader::load(QuaZip &zip)
{
    if (!zip.open(QuaZip::mdUnzip))
        return false;

    QHash<QString, Relationship> packageRelationships;
    readRelationships(zip, QString(), &packageRelationships);
    QString workbookPart = targetOfType(packageRelationships, QStringLiteral("/officeDocument"));
    if (workbookPart.isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");

    QHash<QString, Relationship> relationships;
    if (!readRelationships(zip, workbookPart, &relationships))
        return false;

    bool date1904 = false;
    int activeTab = -1;
    QStringList sheetIds;
    {
        PartReader reader(zip, workbookPart);
        if (!reader.ok())
            return false;
        while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
            if (reader.xml.tokenType() != QXmlStreamReader::StartElement)
                continue;
            const QStringRef name = reader.xml.name();
            const QXmlStreamAttributes attributes = reader.xml.attributes();
            if (name == QLatin1String("workbookPr")) {
                const QStringRef value = attributes.value(QLatin1String("date1904"));
                date1904 = value == QLatin1String("1") || value == QLatin1String("true");
            } else if (name == QLatin1String("workbookView") && activeTab < 0) {
                activeTab = qMax(0, attributes.value(QLatin1String("activeTab")).toInt());
            } else if (name == QLatin1String("sheet")) {
                for (const QXmlStreamAttribute &attribute : attributes)
                    if (attribute.name() == QLatin1String("id"))
                        sheetIds.append(attribute.value().toString());
            }
        }
        if (!reader.ok())
            return false;
    }
    if (sheetIds.isEmpty())
        return false;
    if (activeTab < 0 || activeTab >= sheetIds.size())
        activeTab = 0;
    const QString sheetPart = relationships.value(sheetIds.at(activeTab)).target;
    if (sheetPart.isEmpty())
        return false;

    QVector<QString> strings;
    const QString stringsPart = targetOfType(relationships, QStringLiteral("/sharedStrings"));
    // What the strings and cells kept cost, held under a cap: the part caps
    // alone would let a sheet of short texts take several times their size.
    qint64 kept = 0;
    if (!stringsPart.isEmpty() && !readSharedStrings(zip, stringsPart, &strings, &kept))
        return false;
    QVector<bool> styles;
    const QString stylesPart = targetOfType(relationships, QStringLiteral("/styles"));
    if (!stylesPart.isEmpty() && !readStyles(zip, stylesPart, &styles))
        return false;

    LocalTimes times;
    constexpr int maxSharedLength = 24;
    constexpr int maxShared = 4096;
    QSet<QString> repeated;
    const qint64 keptBefore = kept;
    // Keeps the value a cell's text stands for; false once a cap is broken.
    const auto keep = [&](int row, int column, CellType type, int style, const QString &text) {
        QVariant cell;
        switch (type) {
        case CellType::SharedString: {
            bool ok = false;
            const int index = text.toInt(&ok);
            if (ok && index >= 0 && index < strings.size() && !strings.at(index).isEmpty())
                cell = strings.at(index);
            break;
        }
        case CellType::Boolean:
            cell = named(QStringRef(&text), "1") || named(QStringRef(&text), "true");
            break;
        case CellType::IsoDate:
            cell = isoToDate(text);
            if (cell.userType() == QMetaType::QString)
                kept += textCost(text);
            break;
        case CellType::Text:
            // Inline text repeats down a column ("yes", a choice): short
            // texts are kept once and shared, the rest copied (the buffer is
            // reused for the next cell).
            if (text.size() <= maxSharedLength) {
                auto found = repeated.constFind(text);
                if (found == repeated.cend() && repeated.size() < maxShared) {
                    found = repeated.insert(QString(text.constData(), text.size()));
                    kept += textCost(text);
                }
                if (found != repeated.cend()) {
                    cell = *found;
                    break;
                }
            }
            cell = QString(text.constData(), text.size());
            kept += textCost(text);
            break;
        case CellType::Number: {
            bool ok = false;
            const double number = toDouble(text, &ok); // always the C locale
            if (!ok) {
                cell = QString(text.constData(), text.size());
                kept += textCost(text);
            } else if (style >= 0 && style < styles.size() && styles.at(style)) {
                cell = serialToDate(number, date1904, &times);
            } else {
                cell = number;
            }
            break;
        }
        }
        if (!cell.isValid())
            return true;
        kept += sizeof(Cell);
        if (count >= maxCells || kept > maxKeptBytes)
            return false;
        store(cellKey(row, column), std::move(cell));
        return true;
    };

    {
        PartReader reader(zip, sheetPart);
        if (!reader.ok())
            return false;
        PartScanner scanner(reader);
        const Scan result = scanSheet(scanner, keep);
        if (result != Scan::GaveUp)
            return result == Scan::Done;
    }
    // Read again from the start by the full reader.
    blocks.clear();
    count = 0;
    sorted = true;
    kept = keptBefore;
    repeated.clear();

    PartReader reader(zip, sheetPart);
    if (!reader.ok())
        return false;
    QXmlStreamReader &xml = reader.xml;
    QString text;
    int row = 0;
    int column = 0;
    while (reader.next() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        const auto token = xml.tokenType();
        if (token == QXmlStreamReader::EndElement && named(xml.name(), "sheetData"))
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = xml.name();
        if (named(name, "row")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            QStringRef r;
            for (const QXmlStreamAttribute &attribute : attributes)
                if (named(attribute.qualifiedName(), "r")) {
                    r = attribute.value();
                    break;
                }
            row = r.isEmpty() ? row + 1 : toInt(r);
            column = 0;
            if (row < 1 || row > maxRow)
                return false;
            continue;
        }
        if (!named(name, "c"))
            continue;

        // Only plain values leave this scope: a copy of the attributes kept
        // across readNext() makes the parser copy its own for every element.
        // One pass over them instead of a search for each name.
        CellType type = CellType::Number;
        int style = 0;
        {
            const QXmlStreamAttributes attributes = xml.attributes();
            QStringRef reference;
            QStringRef t;
            QStringRef s;
            for (const QXmlStreamAttribute &attribute : attributes) {
                const QStringRef attributeName = attribute.qualifiedName();
                if (named(attributeName, "r"))
                    reference = attribute.value();
                else if (named(attributeName, "t"))
                    t = attribute.value();
                else if (named(attributeName, "s"))
                    s = attribute.value();
            }
            if (reference.isEmpty()) {
                if (row < 1 || ++column > maxColumn)
                    return false;
            } else if (!parseReference(reference, &row, &column)) {
                return false;
            }
            type = cellType(t);
            style = s.isEmpty() ? 0 : toInt(s);
        }

        // The cell's children: <v> (value or a formula's cached result),
        // <f> (the formula itself, not evaluated), <is> (inline text).
        bool hasValue = false;
        int depth = 1;
        while (depth > 0) {
            const auto t = reader.next();
            if (t == QXmlStreamReader::Invalid)
                return false;
            if (t == QXmlStreamReader::EndElement) {
                --depth;
            } else if (t == QXmlStreamReader::StartElement) {
                const bool v = named(xml.name(), "v");
                if (v || named(xml.name(), "is")) {
                    if (!reader.collectText(!v, &text))
                        return false;
                    hasValue = true;
                } else {
                    ++depth;
                }
            }
        }
        if (!hasValue || text.isEmpty())
            continue; // a styled blank
        if (!keep(row, column, type, style, text))
            return false;
    }
    return reader.ok();
}
