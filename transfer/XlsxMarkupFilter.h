#pragma once

#include <QByteArray>
#include <QTextDecoder>

#include <memory>

// Hands a part's bytes on to the XML reader in a form it reads in linear
// time. Fed in pieces, QXmlStreamReader scans a comment, a processing
// instruction or a CDATA section again from its start for every piece that
// doesn't end it, and checks each attribute against all earlier ones of its
// element. So comments and processing instructions are left out here (the
// XML declaration at the start excepted), CDATA sections become escaped text,
// and tags, attribute counts and runs of text are held to sizes no
// spreadsheet comes near. A DTD ends the part: entities are never expanded.
class XlsxMarkupFilter
{
public:
    static constexpr int maxTagBytes = 1024 * 1024;
    static constexpr int maxAttributes = 64;
    static constexpr int maxTextBytes = 8 * 1024 * 1024;

    // Appends the filtered bytes to out; false once the input breaks a limit.
    bool push(const char *data, int size, QByteArray *out);

private:
    enum State : char {
        Content,
        Open,      // after '<'
        Bang,      // "<!"
        BangDash,  // "<!-"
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

    bool detectEncoding(const char *&data, int &size);
    void fail() { failed = true; }
    void filter(const char *p, int size, QByteArray *out);
    void step(const char *&p, const char *end, QByteArray *out);
    void content(const char *&p, const char *end, QByteArray *out);
    void open(const char *&p, QByteArray *out);
    void bang(const char *&p);
    void comment(const char *&p, const char *end);
    void instruction(const char *&p, const char *end);
    void declaration(const char *&p, QByteArray *out);
    void endMarkup();
    void cdata(const char *&p, const char *end, QByteArray *out);
    void appendCdataByte(char c, QByteArray *out);
    void tag(const char *&p, const char *end, QByteArray *out);

    // The bytes that matter in a tag outside quotes.
    struct TagSpecial
    {
        bool table[256] = {};
        TagSpecial()
        {
            table[uchar('"')] = table[uchar('\'')] = table[uchar('=')] = table[uchar('>')] = true;
        }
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
