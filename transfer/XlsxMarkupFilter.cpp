/*
 * Cleans a workbook part's XML as it arrives in chunks, before an XML reader sees it. The first
 * chunk decides the encoding: UTF-16 is decoded to UTF-8 and byte order marks are dropped. A state
 * machine that survives between push() calls then passes text and tags on, drops comments and
 * processing instructions, and turns CDATA into escaped text. It fails on a DTD and on text runs,
 * tags or attribute counts over their limits. The XML declaration is kept only when it comes first
 * and the encoding was left unchanged. Once failed, every later push() returns false.
 */
#include "transfer/XlsxMarkupFilter.h"

#include <QTextCodec>

#include <cstring>

const XlsxMarkupFilter::TagSpecial XlsxMarkupFilter::tagSpecial;

bool XlsxMarkupFilter::push(const char *data, int size, QByteArray *out)
{
    if (failed)
        return false;
    if (first) {
        first = false;
        // A first chunk that held only a byte order mark returns true with nothing written; later
        // chunks skip detection, since first is already false.
        if (!detectEncoding(data, size))
            return !failed;
    }
    if (decoder) {
        // QTextDecoder keeps a character split at a chunk's end for its next call, so chunks may
        // cut a UTF-16 character.
        const QByteArray utf8 = decoder->toUnicode(data, size).toUtf8();
        filter(utf8.constData(), utf8.size(), out);
    } else {
        filter(data, size, out);
    }
    return !failed;
}

// UTF-16 parts are read as UTF-8 from here on, and a UTF-8 byte order
// mark is dropped: the XML reader's default is UTF-8. False when the
// first bytes were all taken.
bool XlsxMarkupFilter::detectEncoding(const char *&data, int &size)
{
    // Bytes past the chunk read as 0x100, which matches no test, so a one-byte first chunk is
    // taken as UTF-8.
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
        // Only FF FE and FE FF are byte order marks; for '<',0 both bytes are text and go to the
        // decoder.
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

void XlsxMarkupFilter::filter(const char *p, int size, QByteArray *out)
{
    const char *end = p + size;
    out->reserve(out->size() + size);
    // Each step advances p or sets failed, so this loop always ends.
    while (p < end && !failed)
        step(p, end, out);
}

// One state's work on the bytes at p; each advances p or fails.
void XlsxMarkupFilter::step(const char *&p, const char *end, QByteArray *out)
{
    switch (state) {
    case Content:
        return content(p, end, out);
    case Open:
        return open(p, out);
    case Bang:
    case BangDash:
    case CdataOpen:
        return bang(p);
    case Comment:
    case CommentDash:
    case CommentDashDash:
        return comment(p, end);
    case Instruction:
    case InstructionQuestion:
        return instruction(p, end);
    case Declaration:
    case DeclarationQuestion:
        return declaration(p, out);
    case Cdata:
    case CdataBracket:
    case CdataBracketBracket:
        return cdata(p, end, out);
    case Tag:
    case TagQuoted:
        return tag(p, end, out);
    }
}

void XlsxMarkupFilter::content(const char *&p, const char *end, QByteArray *out)
{
    const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
    const char *stop = lt ? lt : end;
    // textBytes counts the run since the last markup ended, across chunks, so a long run split
    // over many chunks still reaches maxTextBytes.
    textBytes += stop - p;
    if (textBytes > maxTextBytes)
        return fail();
    out->append(p, int(stop - p));
    p = stop;
    // A '<' at the chunk's last byte leaves the next byte unknown, so Open decides on the next
    // call and appends the '<' itself; here Tag starts at the '<', and tag() copies it.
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
}

void XlsxMarkupFilter::open(const char *&p, QByteArray *out)
{
    if (*p == '!') {
        state = Bang;
        ++p;
    } else if (*p == '?') {
        // A "<?" after any markup, or after the encoding changed, is dropped like any instruction.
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
}

// "<!": a comment or a CDATA section; anything else (a DTD) fails.
void XlsxMarkupFilter::bang(const char *&p)
{
    static const char opening[] = "<![CDATA[";
    if (state == Bang && *p == '-') {
        state = BangDash;
    } else if (state == Bang && *p == '[') {
        state = CdataOpen;
        // matched indexes opening at the last byte seen; each match moves it on until index 8, the
        // final '[', opens the section.
        matched = 2; // "<!["
    } else if (state == BangDash && *p == '-') {
        state = Comment;
    } else if (state == CdataOpen && *p == opening[++matched]) {
        if (matched == int(sizeof opening) - 2)
            state = Cdata;
    } else {
        return fail();
    }
    ++p;
}

void XlsxMarkupFilter::comment(const char *&p, const char *end)
{
    if (state == Comment) {
        const char *dash = static_cast<const char *>(std::memchr(p, '-', size_t(end - p)));
        p = dash ? dash + 1 : end;
        if (dash)
            state = CommentDash;
        return;
    }
    // Only "--" followed by '>' ends a comment; a longer run of dashes stays in CommentDashDash,
    // and any other byte goes back to scanning.
    if (state == CommentDash)
        state = *p == '-' ? CommentDashDash : Comment;
    else if (*p == '>')
        endMarkup();
    else if (*p != '-')
        state = Comment;
    ++p;
}

void XlsxMarkupFilter::instruction(const char *&p, const char *end)
{
    if (state == Instruction) {
        const char *q = static_cast<const char *>(std::memchr(p, '?', size_t(end - p)));
        p = q ? q + 1 : end;
        if (q)
            state = InstructionQuestion;
        return;
    }
    if (*p == '>')
        endMarkup();
    else if (*p != '?')
        state = Instruction;
    ++p;
}

void XlsxMarkupFilter::declaration(const char *&p, QByteArray *out)
{
    // The kept declaration counts against maxTagBytes, its "<?" included.
    if (++tagBytes > maxTagBytes)
        return fail();
    out->append(*p);
    if (state == DeclarationQuestion && *p == '>')
        endMarkup();
    else
        state = *p == '?' ? DeclarationQuestion : Declaration;
    ++p;
}

void XlsxMarkupFilter::endMarkup()
{
    state = Content;
    // Ending markup starts a new text run, which is why textBytes is cleared here but not where a
    // CDATA section ends.
    textBytes = 0;
}

// CDATA content as escaped text; "]]>" ends it.
void XlsxMarkupFilter::cdata(const char *&p, const char *end, QByteArray *out)
{
    for (; p < end; ++p) {
        const char c = *p;
        if (c == ']') {
            // In "]]]>" each extra bracket is text and the last two still close the section.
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
        // Brackets held back that did not lead to "]]>" are written out as text now.
        if (state != Cdata) {
            out->append(state == CdataBracket ? "]" : "]]", state == CdataBracket ? 1 : 2);
            textBytes += state == CdataBracket ? 1 : 2;
            state = Cdata;
        }
        appendCdataByte(c, out);
        // Escapes count by their written length, so "<" adds 4 to textBytes.
        if (textBytes > maxTextBytes)
            return fail();
    }
}

void XlsxMarkupFilter::appendCdataByte(char c, QByteArray *out)
{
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
}

// A start or end tag, passed on; quoted values may hold '>'.
void XlsxMarkupFilter::tag(const char *&p, const char *end, QByteArray *out)
{
    const char *from = p;
    for (; p < end; ++p) {
        const char c = *p;
        if (state == TagQuoted) {
            // Inside quotes the scan jumps to the closing quote; the loop's ++p then moves past
            // it.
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
            // Each '=' outside quotes counts as one attribute.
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
    // A tag cut by the chunk's end is passed on in part; tagBytes carries over, so the limit
    // counts the whole tag across chunks.
    tagBytes += int(p - from);
    if (tagBytes > maxTagBytes)
        return fail();
    out->append(from, int(p - from));
}
