#include "FuzzEntries.h"

#include "rest/JSONParser.h"
#include "rest/ListingScan.h"
#include "rest/RestException.h"
#include "rest/UnreadableAnswerException.h"

#include <easylogging++.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>

#include <QSet>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

// Feeds the bytes to every reader of the service's answers. Each must give
// a result that the body really holds or fail, never crash: a list is read
// whole or not at all, and only from JSON as RFC 8259 writes it without a
// key twice in one object, a JSON object at the top (told here by a checker
// of its own). An empty list comes only from such an object whose "Items"
// array is empty or that has no "Items" (and no "Result" "Error"), or, for
// the readers that leave some elements out, whose elements were all left
// out. The listing scanner, which reads the raw bytes, must agree with the
// readers of the decoded text.

namespace {

void failIf(bool failed, const char *what)
{
    if (!failed)
        return;
    std::fprintf(stderr, "JSON readers: %s\n", what);
    std::abort();
}

// RFC 8259 JSON within Qt's limits (1024 levels, numbers that convert to a
// finite double) and without a key twice in one object; a byte order mark
// may lead. Written apart from the readers, recursively, over the bytes.
class StrictJson
{
public:
    static bool check(const QByteArray &bytes)
    {
        StrictJson json(bytes);
        if (json.text.startsWith("\xef\xbb\xbf"))
            json.at = 3;
        return json.value(0) && (json.space(), json.at == json.text.size());
    }

private:
    explicit StrictJson(const QByteArray &bytes) : text(bytes) { }

    char peek() const { return at < text.size() ? text.at(at) : '\0'; }
    void space()
    {
        while (at < text.size() && QByteArray(" \t\r\n").contains(text.at(at)))
            ++at;
    }
    bool digits()
    {
        const int start = at;
        while (peek() >= '0' && peek() <= '9')
            ++at;
        return at > start;
    }
    bool number()
    {
        const int start = at;
        if (peek() == '-')
            ++at;
        if (peek() == '0')
            ++at;
        else if (!(peek() >= '1' && peek() <= '9') || !digits())
            return false;
        if (peek() == '.' && (++at, !digits()))
            return false;
        if (peek() == 'e' || peek() == 'E') {
            ++at;
            if (peek() == '+' || peek() == '-')
                ++at;
            if (!digits())
                return false;
        }
        bool ok = false;
        const double number = text.mid(start, at - start).toDouble(&ok);
        return ok && std::isfinite(number);
    }
    bool string(QString *decoded)
    {
        const int start = at++;
        for (;;) {
            if (at >= text.size())
                return false;
            const auto c = static_cast<unsigned char>(text.at(at++));
            if (c == '"')
                break;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                const char e = peek();
                ++at;
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i, ++at) {
                        if (!std::isxdigit(static_cast<unsigned char>(peek())))
                            return false;
                    }
                } else if (!QByteArray("\"\\/bfnrt").contains(e) || e == '\0') {
                    return false;
                }
            }
        }
        if (decoded) {
            // Qt decodes what was checked here.
            *decoded = QJsonDocument::fromJson("[" + text.mid(start, at - start) + "]")
                               .array()
                               .at(0)
                               .toString();
        }
        return true;
    }
    bool literal(const char *word)
    {
        const QByteArray w(word);
        if (text.mid(at, w.size()) != w)
            return false;
        at += w.size();
        return true;
    }
    bool value(int depth)
    {
        space();
        switch (peek()) {
        case '{': {
            if (depth + 1 > 1024)
                return false;
            ++at;
            space();
            if (peek() == '}')
                return ++at, true;
            QSet<QString> keys;
            for (;;) {
                space();
                QString key;
                if (peek() != '"' || !string(&key) || keys.contains(key))
                    return false;
                keys.insert(key);
                space();
                if (peek() != ':')
                    return false;
                ++at;
                if (!value(depth + 1))
                    return false;
                space();
                if (peek() == '}')
                    return ++at, true;
                if (peek() != ',')
                    return false;
                ++at;
            }
        }
        case '[':
            if (depth + 1 > 1024)
                return false;
            ++at;
            space();
            if (peek() == ']')
                return ++at, true;
            for (;;) {
                if (!value(depth + 1))
                    return false;
                space();
                if (peek() == ']')
                    return ++at, true;
                if (peek() != ',')
                    return false;
                ++at;
            }
        case '"':
            return string(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    const QByteArray &text;
    int at = 0;
};

// What a reader made of a body.
struct Outcome
{
    enum Kind { Read, Unreadable, Refused } kind = Read;
    int count = 0;
    QString reason;
};

Outcome outcomeOf(const std::function<int()> &read)
{
    Outcome outcome;
    try {
        outcome.count = read();
    } catch (const UnreadableAnswerException &e) {
        failIf(e.response.statusCode != 200 || e.reason.isEmpty(), "unreadable without a reason");
        outcome.kind = Outcome::Unreadable;
        outcome.reason = e.reason;
    } catch (const RestException &e) {
        failIf(e.response.statusCode != 200, "refusal without status 200");
        outcome.kind = Outcome::Refused;
    }
    return outcome;
}

// The shape of a decoded body, told by Qt's parser.
struct Shape
{
    bool object = false;      // strict JSON, an object at the top
    bool hasItems = false;    // such an object with an "Items" array
    bool hasItemsKey = false; // such an object with "Items" of any kind
    bool refused = false;     // such an object without an "Items" array whose "Result" is "Error"
    QJsonArray items;
};

Shape shapeOf(const QString &body)
{
    Shape shape;
    // A mark left after decoding was a second one: no JSON.
    if (body.isEmpty() || body.at(0) == QChar(0xfeff) || !StrictJson::check(body.toUtf8()))
        return shape;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return shape;
    const QJsonObject top = document.object();
    const QJsonValue items = top.value(QLatin1String("Items"));
    shape.object = true;
    shape.hasItemsKey = top.contains(QLatin1String("Items"));
    shape.hasItems = items.isArray();
    shape.items = items.toArray();
    shape.refused = !shape.hasItems &&
            top.value(QLatin1String("Result"))
                            .toString()
                            .compare(QLatin1String("Error"), Qt::CaseInsensitive) == 0;
    return shape;
}

// Whether an element can be read at all: an object with a whole "ID" from
// 1 to 2147483647.
bool plausible(const QJsonValue &item)
{
    const QJsonValue id = item.toObject().value(QLatin1String("ID"));
    const double number = id.toDouble();
    return item.isObject() && id.isDouble() && number >= 1 && number <= 2147483647.0 &&
            number == std::trunc(number);
}

// A list read whole, or refused for an element it names; an element that
// can't be read at all never passes.
// What a reader must make of a body without an "Items" array: the refusal,
// an empty list when there is no "Items" at all, else no reading.
void checkWithoutItems(const Shape &shape, const Outcome &outcome, const char *reader)
{
    if (shape.refused)
        failIf(outcome.kind != Outcome::Refused, reader);
    else if (shape.object && !shape.hasItemsKey)
        failIf(outcome.kind != Outcome::Read || outcome.count != 0, reader);
    else
        failIf(outcome.kind != Outcome::Unreadable, reader);
}

void checkList(const Shape &shape, const Outcome &outcome, bool filtered, const char *reader)
{
    if (!shape.hasItems) {
        checkWithoutItems(shape, outcome, reader);
        return;
    }
    if (outcome.kind == Outcome::Unreadable) {
        failIf(!outcome.reason.startsWith(QLatin1String("item ")), reader);
        const int number = outcome.reason.section(QLatin1Char(' '), 1, 1).toInt();
        failIf(number < 1 || number > shape.items.size(), reader);
        return;
    }
    failIf(outcome.kind != Outcome::Read, reader);
    failIf(filtered ? outcome.count > shape.items.size() : outcome.count != shape.items.size(),
           reader);
    for (const QJsonValue &item : shape.items)
        failIf(!item.isObject(), reader);
    if (!filtered) {
        for (const QJsonValue &item : shape.items)
            failIf(!plausible(item), reader);
    }
}

// A reader that reads every element: its count is the elements' count.
void checkWhole(const Shape &shape, const Outcome &outcome, const char *reader)
{
    checkList(shape, outcome, false, reader);
}

// A reader that leaves elements out: never more than there are.
void checkFiltered(const Shape &shape, const Outcome &outcome, const char *reader)
{
    checkList(shape, outcome, true, reader);
}

QString summaryText(int id, const QString &name, int revisionId)
{
    return QString::number(id) + QLatin1Char(':') + name + QLatin1Char(':') +
            QString::number(revisionId);
}

} // namespace

int fuzzJsonReaders(const uint8_t *data, size_t size)
{
    // Two readers log every form they read.
    static const bool quiet = [] {
        el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
        return true;
    }();
    (void)quiet;

    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const bool utf8 = ListingScan::isUtf8(bytes);
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    failIf(utf8 != (state.invalidChars == 0 && state.remainingChars == 0),
           "UTF-8 check differs from Qt's decoder");

    // The text readers get what the client decoded (the session reads no
    // text that wasn't UTF-8; what the decoder replaced reads all the same).
    const QString body = QString::fromUtf8(bytes.constData(), bytes.size());
    const Shape shape = shapeOf(body);
    const RestFolder binder(QStringLiteral("Folder"), 3, QStringLiteral("Binder"), QString(),
                            QStringLiteral("binder"), 0, 1, QString(), 0, 0, 0, 0, {});

    checkWhole(shape, outcomeOf([&] { return JSONParser::parseProjects(body).size(); }),
               "projects");
    checkWhole(shape, outcomeOf([&] { return JSONParser::parseFolders(body).size(); }), "folders");
    checkWhole(shape,
               outcomeOf([&] { return JSONParser::parseFolderDocuments(body, nullptr).size(); }),
               "folder documents");
    checkWhole(shape,
               outcomeOf([&] { return JSONParser::parseFolderDocuments(body, &binder).size(); }),
               "binder documents");
    checkWhole(shape, outcomeOf([&] { return JSONParser::parseDocumentStatuses(body).size(); }),
               "statuses");
    checkWhole(shape, outcomeOf([&] { return JSONParser::parseMails(body).size(); }), "mails");
    checkWhole(shape, outcomeOf([&] { return JSONParser::parseRepositoryLinks(body).size(); }),
               "repository links");
    checkFiltered(shape, outcomeOf([&] { return JSONParser::parseDocuments(body).size(); }),
                  "documents");
    checkFiltered(shape, outcomeOf([&] {
                      return JSONParser::parseMetaDataFormsFromRepositoryLinks(body).size();
                  }),
                  "forms");

    // Lookups: a record exactly when there is a first element.
    const Outcome contact =
            outcomeOf([&] { return JSONParser::parseContact(body).has_value() ? 1 : 0; });
    const Outcome record =
            outcomeOf([&] { return JSONParser::parseFormRecord(body).has_value() ? 1 : 0; });
    const int first = shape.items.isEmpty() ? 0 : 1;
    for (const Outcome &lookup : {contact, record}) {
        if (shape.hasItems && first && !shape.items.first().isObject())
            failIf(lookup.kind != Outcome::Unreadable, "lookup of no object");
        else if (shape.hasItems)
            failIf(lookup.kind != Outcome::Read || lookup.count != first, "lookup");
        else
            checkWithoutItems(shape, lookup, "lookup");
    }

    // Revisions: those of the first element; none when it has no list of them.
    const Outcome revisions =
            outcomeOf([&] { return JSONParser::parseRevisions(body, 1, 2).size(); });
    if (shape.hasItems && shape.items.isEmpty()) {
        failIf(revisions.kind != Outcome::Read || revisions.count != 0, "revisions of nothing");
    } else if (shape.hasItems && !shape.items.first().isObject()) {
        failIf(revisions.kind != Outcome::Unreadable, "revisions of no object");
    } else if (shape.hasItems) {
        const QJsonValue list = shape.items.first().toObject().value(QLatin1String("Revisions"));
        if (list.isArray() && revisions.kind == Outcome::Unreadable)
            failIf(!revisions.reason.startsWith(QLatin1String("revision ")), "revisions");
        else if (list.isArray())
            failIf(revisions.kind != Outcome::Read || revisions.count != list.toArray().size(),
                   "revisions");
        else if (list.isUndefined() || list.isNull())
            failIf(revisions.kind != Outcome::Read || revisions.count != 0,
                   "revisions without a list");
        else
            failIf(revisions.kind != Outcome::Unreadable, "revisions not a list");
    } else {
        checkWithoutItems(shape, revisions, "revisions");
    }

    // The "Result" a caller acts on: only from such an object, never {}.
    const Outcome required = outcomeOf([&] {
        failIf(JSONParser::requireResult(body) != JSONParser::parseResult(body),
               "the acted-on result differs");
        return 0;
    });
    failIf((required.kind == Outcome::Read) != shape.object, "the acted-on result read");

    // The listing scanner reads the raw bytes, and agrees with the session's
    // reading of the same listing as text: the "Result" first, then the list.
    QByteArray listing = bytes;
    QVector<RestDocumentSummary> summaries;
    Outcome scanned = outcomeOf([&] {
        return JSONParser::parseDocumentSummaries(listing, &summaries) ? summaries.size() : -1;
    });
    failIf(scanned.kind == Outcome::Refused, "the scanner refused");
    if (!utf8) {
        failIf(scanned.kind != Outcome::Unreadable, "the scanner read bytes that aren't UTF-8");
    } else if (JSONParser::parseResult(body).compare(QLatin1String("Error"), Qt::CaseInsensitive) ==
               0) {
        failIf(scanned.kind != Outcome::Read || scanned.count != -1,
               "the scanner missed an error result");
    } else {
        QStringList whole;
        bool wholeRead = true;
        QString wholeReason;
        try {
            for (const RestDocument &document : JSONParser::parseDocuments(body))
                whole << summaryText(document.id, document.name, document.revisionId);
        } catch (const UnreadableAnswerException &e) {
            wholeRead = false;
            wholeReason = e.reason;
        } catch (const RestException &) {
            wholeRead = false;
        }
        failIf(wholeRead != (scanned.kind == Outcome::Read), "the scanner and the reader differ");
        failIf(!wholeReason.isEmpty() && wholeReason != scanned.reason,
               "the scanner and the reader give different reasons");
        QStringList texts;
        for (const RestDocumentSummary &summary : summaries)
            texts << summaryText(summary.id, summary.name, summary.revisionId);
        failIf(texts != whole, "the scanner's documents differ");
    }
    if (utf8)
        failIf(JSONParser::resultOf(bytes) != JSONParser::parseResult(body),
               "the scanner's result differs");

    // The readers that never fail: no crash is all they owe.
    JSONParser::parseMessage(body);
    JSONParser::parseErrorMessage(body);
    JSONParser::parseAccessTokenInfo(body);
    JSONParser::parseAuthenticationInfo(body);
    JSONParser::parseDiscoveryInfo(body);
    JSONParser::parseProject(body);
    JSONParser::parseFolder(body);
    JSONParser::parseDocument(body);
    int projectId = 0;
    QString path;
    JSONParser::parseProjectPath(body, &projectId, &path);
    return 0;
}
