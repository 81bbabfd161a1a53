#include "FuzzEntries.h"

#include "rest/JSONParser.h"
#include "rest/RestException.h"
#include "rest/UnreadableAnswerException.h"

#include <easylogging++.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>

#include <cstdio>
#include <cstdlib>
#include <functional>

// Feeds the bytes to every reader of the service's answers. Each must give
// a result that the body really holds or fail, never crash; an empty list
// comes only from a body whose "Items" array is empty (or, for the readers
// that leave some elements out, whose elements were all left out). The
// listing scanner, which reads the raw bytes, must agree with the readers of
// the decoded text.

namespace {

void failIf(bool failed, const char *what)
{
    if (!failed)
        return;
    std::fprintf(stderr, "JSON readers: %s\n", what);
    std::abort();
}

// What a reader made of a body.
struct Outcome
{
    enum Kind { Read, Unreadable, Refused } kind = Read;
    int count = 0;
};

Outcome outcomeOf(const std::function<int()> &read)
{
    Outcome outcome;
    try {
        outcome.count = read();
    } catch (const UnreadableAnswerException &e) {
        failIf(e.response.statusCode != 200 || e.reason.isEmpty(), "unreadable without a reason");
        outcome.kind = Outcome::Unreadable;
    } catch (const RestException &e) {
        failIf(e.response.statusCode != 200, "refusal without status 200");
        outcome.kind = Outcome::Refused;
    }
    return outcome;
}

// The shape of a decoded body, told by Qt's parser.
struct Shape
{
    bool hasItems = false; // a JSON object with an "Items" array
    bool refused = false;  // an object without one whose "Result" is "Error"
    QJsonArray items;
};

Shape shapeOf(const QString &body)
{
    Shape shape;
    // A mark left after decoding was a second one: no JSON.
    if (body.isEmpty() || body.at(0) == QChar(0xfeff))
        return shape;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return shape;
    const QJsonObject top = document.object();
    const QJsonValue items = top.value(QLatin1String("Items"));
    shape.hasItems = items.isArray();
    shape.items = items.toArray();
    shape.refused = !shape.hasItems &&
            top.value(QLatin1String("Result"))
                            .toString()
                            .compare(QLatin1String("Error"), Qt::CaseInsensitive) == 0;
    return shape;
}

// A reader that reads every element: its count is the elements' count.
void checkWhole(const Shape &shape, const Outcome &outcome, const char *reader)
{
    if (shape.hasItems)
        failIf(outcome.kind != Outcome::Read || outcome.count != shape.items.size(), reader);
    else
        failIf(outcome.kind != (shape.refused ? Outcome::Refused : Outcome::Unreadable), reader);
}

// A reader that leaves elements out: never more than there are.
void checkFiltered(const Shape &shape, const Outcome &outcome, const char *reader)
{
    if (shape.hasItems)
        failIf(outcome.kind != Outcome::Read || outcome.count > shape.items.size(), reader);
    else
        failIf(outcome.kind != (shape.refused ? Outcome::Refused : Outcome::Unreadable), reader);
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
    const bool utf8 = JSONParser::isUtf8(bytes);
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
        if (shape.hasItems)
            failIf(lookup.kind != Outcome::Read || lookup.count != first, "lookup");
        else
            failIf(lookup.kind != (shape.refused ? Outcome::Refused : Outcome::Unreadable),
                   "lookup");
    }

    // Revisions: those of the first element, which must have a list of them.
    const Outcome revisions =
            outcomeOf([&] { return JSONParser::parseRevisions(body, 1, 2).size(); });
    if (shape.hasItems && shape.items.isEmpty()) {
        failIf(revisions.kind != Outcome::Read || revisions.count != 0, "revisions of nothing");
    } else if (shape.hasItems) {
        const QJsonValue list = shape.items.first().toObject().value(QLatin1String("Revisions"));
        if (list.isArray())
            failIf(revisions.kind != Outcome::Read || revisions.count != list.toArray().size(),
                   "revisions");
        else
            failIf(revisions.kind != Outcome::Unreadable, "revisions without a list");
    } else {
        failIf(revisions.kind != (shape.refused ? Outcome::Refused : Outcome::Unreadable),
               "revisions");
    }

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
        try {
            for (const RestDocument &document : JSONParser::parseDocuments(body))
                whole << summaryText(document.id, document.name, document.revisionId);
        } catch (const RestException &) {
            wholeRead = false;
        }
        failIf(wholeRead != (scanned.kind == Outcome::Read), "the scanner and the reader differ");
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
