#pragma once

#include "transfer/XlsxPartReader.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <string>

// What a walk over a part with the scanner came to: GaveUp leaves the part
// to be read again by the full reader.
enum class XlsxScan { Done, Failed, GaveUp };

// A lean reader for the worksheet and shared strings, the parts that hold
// nearly all of a file's bytes: it works on the filtered UTF-8 in place and
// makes UTF-16 only of the texts kept, where QXmlStreamReader converts and
// copies every byte. It takes the plain XML spreadsheet writers produce and
// checks it as strictly as that reader does; anything else it is unsure of
// (other entities, a '>' or carriage return in text, bytes outside ASCII in a
// tag, an unusual declaration) makes it give up, and the part is read again
// by QXmlStreamReader from its start, which then decides.
class XlsxPartScanner
{
public:
    enum Token { StartElement, EndElement, Characters, EndDocument, GiveUp };

    explicit XlsxPartScanner(XlsxPartReader &part) : part(part) { }

    Token next();

    // Whether the bytes read but not yet taken are well-formed UTF-8. The
    // full reader converts each piece it is given as a whole and fails on a
    // bad sequence anywhere in it, even past the place it stops reading.
    bool restIsUtf8() const;

    // The local name of the element just started or ended.
    template<int N>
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
    template<int N>
    Value attribute(const char (&wanted)[N]) const
    {
        for (int i = 0; i < attributeCount; ++i)
            if (attributes[i].nameSize == N - 1 &&
                std::memcmp(attributes[i].name, wanted, N - 1) == 0)
                return {attributes[i].value, attributes[i].valueSize};
        return {};
    }

    // The text just returned as Characters, appended to out; false (give up)
    // when it isn't plain.
    bool appendText(QString *out)
    {
        pendingText = false;
        return decode(textBegin, textEnd, out);
    }

    // The counterpart of XlsxPartReader::collectText; false: give up.
    bool collectText(bool onlyTextElements, QString *text);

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

    bool textRun(const char *p, const char *end, Token *token);
    bool markup(const char *p, const char *end, Token *token);
    bool more();
    Token finish() const;
    static const char *name(const char *p, const char *end);
    void setName(const char *begin, const char *end);
    Token tag(const char *p, const char *end);
    Token endTag(const char *p, const char *end);
    Token startTag(const char *p, const char *end);
    const char *readAttribute(const char *p, const char *end);
    Token declaration(const char *p, const char *end);
    static bool decode(const char *p, const char *end, QString *out);
    static uint decodeEntity(const char *&p, const char *end);
    static uint decodeUtf8(const char *&p, const char *end);
    static uint characterReference(const QByteArray &entity);

    static constexpr int maxAttributes = 64;

    XlsxPartReader &part;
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
    std::string stack[XlsxPartReader::maxDepth]; // the open elements' full names
    const char *nameData = nullptr;
    int nameSize = 0;
    Attribute attributes[maxAttributes];
    int attributeCount = 0;
};
