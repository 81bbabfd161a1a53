/*
 * Parses one HTTP request step by step from bytes that may arrive in pieces. A state machine moves
 * from the request line to the header lines and then to a body read by Content-Length, either kept
 * whole (decoded from gzip, or split into form fields when url-encoded) or handed to the multipart
 * reader. parseRequest peeks at a socket, lets parse consume what it can and skips only the bytes
 * used, so bytes of a following request stay in the socket. Limits from the config are counted
 * over the whole request. Some faults only set an error on the response while parsing goes on;
 * refuse sets the error and moves to Aborted, after which remaining input is dropped.
 */
#include "HttpRequest.h"

#include "Gzip.h"
#include "HttpLog.h"
#include "HttpResponse.h"

#include <QJsonParseError>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTextCodec>

#include <algorithm>
#include <cstring>

namespace {

// How much of a socket's input one parsing step looks at.
const qint64 peekLimit = 64 * 1024;

// Strict decimal: digits only, so signs, blanks and repeated values (which
// the header map joins with ", ") are refused.
bool parseLength(const QByteArray &text, qint64 *out)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    // Digits alone can still overflow 64 bits (twenty nines, say); toLongLong then reports failure
    // through ok.
    bool ok = false;
    *out = text.toLongLong(&ok, 10);
    return ok;
}

// Which bytes a class of text takes: letters, digits and the given symbols.
class ByteClass
{
public:
    // Fills a 256-entry table indexed by the unsigned byte, so each test is one lookup; bytes
    // above 127 are in only when listed in symbols.
    explicit ByteClass(std::string_view symbols)
    {
        for (int c = 0; c < 256; ++c) {
            in[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    symbols.find(char(c)) != std::string_view::npos;
        }
    }
    // True for an empty text; each char is cast to uchar so bytes above 127, negative as char,
    // still index inside the table.
    bool all(std::string_view text) const
    {
        return std::all_of(text.begin(), text.end(), [this](char c) { return in[uchar(c)]; });
    }

private:
    bool in[256];
};

// A target that is a path as it stands: a URL would read it the same way and
// decode nothing in it (no query, fragment, escape, authority or byte beyond
// ASCII).
bool plainPath(std::string_view target)
{
    static const ByteClass pathBytes("-._~/!$&'()*+,;=:@");
    // Refuses an empty target, one not opening with '/', and one opening with "//", which a URL
    // parser reads as an authority ("//host/x"). '%', '?' and '#' are absent from the set, so any
    // escape, query or fragment sends the target to URL parsing.
    if (target.empty() || target.front() != '/' || (target.size() > 1 && target[1] == '/'))
        return false;
    return pathBytes.all(target);
}

QString unquote(const QString &value)
{
    // Strips one pair of surrounding double quotes ("\"abc\"" gives "abc"); a lone '"' is kept,
    // and nothing inside is unescaped.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

// Queries may carry credentials (the sign-in code among them): keep them out of logs.
QString withoutQuery(const QByteArray &target)
{
    // With no '?', the whole target is kept.
    const int query = target.indexOf('?');
    return QString::fromUtf8(query < 0 ? target : target.left(query));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Text ends at a NUL byte, as it does when converted from a QByteArray.
std::string_view upToNul(std::string_view text)
{
    // find gives npos when there is no NUL, and substr then keeps the whole text.
    return text.substr(0, text.find('\0'));
}

QString latin1(std::string_view text)
{
    text = upToNul(text);
    return QString::fromLatin1(text.data(), int(text.size()));
}

QString utf8(std::string_view text)
{
    text = upToNul(text);
    return QString::fromUtf8(text.data(), int(text.size()));
}

QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), int(text.size()));
}

} // namespace

HttpRequest::HttpRequest(HttpServerConfig *config) : config(config) { }

// The copy has ownsFiles false, so its destructor frees no file that formFiles_ or currentPart
// points to; those stay with the object copied from. Only the FormPart record itself is
// duplicated, since each object deletes its own.
HttpRequest::HttpRequest(const HttpRequest &other)
    : config(other.config), peer_(other.peer_), buffer(other.buffer),
      requestSize(other.requestSize), state_(other.state_), address_(other.address_),
      method_(other.method_), target_(other.target_), path_(other.path_), uri_(other.uri_),
      uriQuery_(other.uriQuery_), uriRead_(other.uriRead_), version_(other.version_),
      headers_(other.headers_), cookies_(other.cookies_), contentLength(other.contentLength),
      body_(other.body_), mimeType_(other.mimeType_), charset_(other.charset_),
      boundary_(other.boundary_), partEnd_(other.partEnd_),
      currentPart(other.currentPart ? new FormPart(*other.currentPart) : nullptr),
      formFields_(other.formFields_), formFiles_(other.formFiles_), searchFrom(other.searchFrom),
      multipartTextSize(other.multipartTextSize), epilogue(other.epilogue), ownsFiles(false)
{ }

// Files are deleted only by an owner; currentPart is deleted by every object, as each holds its
// own record.
HttpRequest::~HttpRequest()
{
    if (ownsFiles) {
        for (auto &entry : formFiles_)
            delete entry.second.file;
        if (currentPart)
            delete currentPart->file;
    }
    delete currentPart;
}

const std::vector<QString> &HttpRequest::supportedMethods()
{
    // Built once, on first call; parseRequestLine matches methods against it exactly and reuses
    // these strings.
    static const std::vector<QString> methods{QStringLiteral("GET"),    QStringLiteral("HEAD"),
                                              QStringLiteral("POST"),   QStringLiteral("PUT"),
                                              QStringLiteral("DELETE"), QStringLiteral("OPTIONS")};
    return methods;
}

// Loops because each pass looks at no more than peekLimit bytes: with 150 KiB waiting, passes take
// 64, 64 and 22 KiB. True once the request is complete or aborted; false when input runs out
// first, and then the next call goes on from the saved state.
bool HttpRequest::parseRequest(QTcpSocket *socket, HttpResponse *response)
{
    peer_ = socket->peerAddress();
    for (;;) {
        const QByteArray input = socket->peek(qMin(socket->bytesAvailable(), peekLimit));
        bool complete = false;
        const qint64 used = parse(input.constData(), input.size(), response, &complete);
        // Only consumed bytes leave the socket, so a pipelined next request stays there unread.
        socket->skip(used);
        if (complete) {
            // After an abort whatever the socket still holds is read and thrown away as well.
            if (state_ == Aborted)
                socket->readAll();
            return true;
        }
        if (input.isEmpty() || socket->bytesAvailable() <= 0)
            return false;
    }
}

// Runs the handler of the current state until one makes no progress or the request ends; returns
// how many bytes of data were consumed.
qint64 HttpRequest::parse(const char *data, qint64 size, HttpResponse *response, bool *complete)
{
    Input in{data, size, 0};
    for (;;) {
        bool progressed = false;
        switch (state_) {
        case RequestLine:
            progressed = parseRequestLine(in, response);
            break;
        case Headers:
            progressed = parseHeader(in, response);
            break;
        case Body:
            progressed = parseBody(in);
            break;
        case MultipartData:
        case MultipartHeaders:
            progressed = parseMultiFormBody(in, response);
            break;
        // Returns the position reached, leaving bytes after the request unconsumed.
        case Complete:
            *complete = true;
            return in.position;
        case Aborted:
            // Whatever follows a refused request is dropped with the connection.
            buffer.clear();
            *complete = true;
            return size;
        }
        if (!progressed) {
            *complete = false;
            return in.position;
        }
    }
}

void HttpRequest::refuse(HttpResponse *response, int status, const QString &message)
{
    // Unread bytes of this request are left behind, so the connection cannot
    // find the start of a next one: answer and close.
    response->setError(HttpStatus(status), message, true, true);
    state_ = Aborted;
    buffer.clear();
    // The part being received is dropped with its file, whoever owns the files.
    if (currentPart) {
        delete currentPart->file;
        delete currentPart;
        currentPart = nullptr;
    }
}

// Reads towards the next line end; a request grown past its limit is refused
// with 431, naming what was being read ("The request line was" / "The headers
// were"). A full line is given in *line; when it was gathered across inputs,
// *held keeps its bytes.
HttpRequest::LineResult HttpRequest::readLine(Input &in, HttpResponse *response,
                                              const QString &what, QByteArray *held,
                                              std::string_view *line)
{
    if (in.left() <= 0)
        return NoLine;
    const char *start = in.data + in.position;
    // Searches only this input for '\n'; with none, all of the rest is taken as part of a line.
    const auto *end = static_cast<const char *>(memchr(start, '\n', size_t(in.left())));
    const qint64 length = end ? end - start + 1 : in.left();
    in.position += length;
    requestSize += length;
    // Every byte of request line and headers counts, line ends included: with maxRequestSize 8192,
    // a head that reaches 8193 bytes is refused even in the middle of a line.
    if (requestSize > config->maxRequestSize) {
        HTTP_INFO(config) << QStringLiteral("Maximum size for request was reached for %1 (%2)")
                                     .arg(peer_.toString())
                                     .arg(config->maxRequestSize);
        refuse(response, 431,
               QStringLiteral("%1 too large to parse (max size: %2)")
                       .arg(what)
                       .arg(config->maxRequestSize));
        return TooLarge;
    }
    // A partial line waits in buffer; the whole input is counted consumed, so the next input
    // continues it.
    if (!end) {
        buffer.append(start, int(length));
        return PartialLine;
    }
    // A line lying wholly in this input is viewed in place, valid only as long as the caller's
    // data.
    if (buffer.isEmpty()) {
        *line = std::string_view(start, size_t(length));
    } else {
        buffer.append(start, int(length));
        // The gathered bytes move into held, which keeps them alive while *line points into them,
        // and buffer is left empty for the next line.
        held->swap(buffer);
        buffer.clear();
        *line = std::string_view(held->constData(), size_t(held->size()));
    }
    return FullLine;
}

bool HttpRequest::parseRequestLine(Input &in, HttpResponse *response)
{
    QByteArray held;
    std::string_view full;
    const LineResult result =
            readLine(in, response, QStringLiteral("The request line was"), &held, &full);
    // TooLarge and PartialLine count as progress, since input was consumed or the state changed;
    // only NoLine stops the loop.
    if (result != FullLine)
        return result != NoLine;

    const std::string_view line = trimmed(full);
    // Empty lines before the request line are skipped.
    if (line.empty())
        return true;

    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    const bool threeParts = second != std::string_view::npos &&
            line.find(' ', second + 1) == std::string_view::npos;
    // The line must split on single spaces into exactly three parts, the last opening with "HTTP":
    // "GET /a b HTTP/1.1" and "GET  /a HTTP/1.1" are both refused.
    if (!threeParts || line.compare(second + 1, 4, "HTTP") != 0) {
        QStringList logged;
        // Each space-separated part loses its query, not only the target.
        for (const QByteArray &part : bytes(line).split(' '))
            logged << withoutQuery(part);
        HTTP_INFO(config) << QStringLiteral("Invalid HTTP request line received from %1: %2")
                                     .arg(peer_.toString(), logged.join(QLatin1Char(' ')));
        refuse(response, 400, QStringLiteral("Invalid HTTP request, invalid request line"));
        return true;
    }

    const std::string_view method = line.substr(0, first);
    const std::string_view version = line.substr(second + 1);
    // The usual words share one copy of their text.
    static const QString usualVersion = QStringLiteral("HTTP/1.1");
    const std::vector<QString> &methods = supportedMethods();
    // The comparison is exact, so "get" is not GET; it is kept as sent and answered below as
    // unknown.
    const auto known = std::find_if(methods.begin(), methods.end(), [&](const QString &name) {
        return name == QLatin1String(method.data(), int(method.size()));
    });
    method_ = known == methods.end() ? latin1(method) : *known;
    version_ = version == "HTTP/1.1" ? usualVersion : latin1(version);
    address_ = peer_;
    // Headers are read next even when an error is set below; the error stays on the response.
    state_ = Headers;
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const bool validTarget = setTarget(target);

    const std::string_view shownVersion = upToNul(version);
    // The number is what follows the first five characters ("HTTP/1.0" gives "1.0"); qMin keeps
    // substr in range for a bare "HTTP", which gives an empty number.
    const std::string_view number = shownVersion.substr(qMin<size_t>(5, shownVersion.size()));
    // Only the first fault is answered: unknown method, then invalid target, then 0.9 or 1.0; any
    // other version passes.
    if (known == methods.end()) {
        HTTP_INFO(config) << QStringLiteral("Invalid method received from %1: %2")
                                     .arg(address_.toString(), method_);
        response->setError(HttpStatus::MethodNotAllowed, QString(), false, true);
    } else if (!validTarget) {
        HTTP_INFO(config) << QStringLiteral("Invalid URI received from %1: %2")
                                     .arg(address_.toString(), withoutQuery(bytes(target)));
        response->setError(HttpStatus::BadRequest, QStringLiteral("Invalid URI"), false, true);
    } else if (number == "0.9" || number == "1.0") {
        response->setError(HttpStatus::HttpVersionNotSupported,
                           QStringLiteral("HTTP version must be at least 1.1"), false, true);
    }
    return true;
}

// A plain path is kept as it stands; any other target is read as a URL at
// once, to refuse an invalid one. False for an invalid target.
bool HttpRequest::setTarget(std::string_view target)
{
    uriRead_ = false;
    // uriRead_ was cleared above, so url() parses a plain path later, on demand.
    if (plainPath(target)) {
        target_ = latin1(target);
        path_ = target_;
        return true;
    }
    target_ = utf8(target);
    // url() parses target_ and fills uri_, which the return then tests; the path is fully decoded,
    // "/a%20b" giving "/a b".
    path_ = url().path(QUrl::FullyDecoded);
    return uri_.isValid();
}

const QUrl &HttpRequest::url() const
{
    // Parses on first call only and caches the URL with its query; const calls can fill them
    // because these members are mutable, and setTarget clears uriRead_ so a new target is parsed
    // again.
    if (!uriRead_) {
        uri_ = QUrl(target_, QUrl::TolerantMode);
        uriQuery_ = QUrlQuery(uri_);
        uriRead_ = true;
    }
    return uri_;
}

const QUrlQuery &HttpRequest::query() const
{
    // Called only to fill uriQuery_.
    url();
    return uriQuery_;
}

bool HttpRequest::headerText(const QString &name, QString *out) const
{
    QByteArray value;
    // When the header is absent, *out is left as it was.
    if (!headers_.value(bytesView(headerName(name)), &value))
        return false;
    *out = QString::fromUtf8(value);
    return true;
}

bool HttpRequest::parseHeader(Input &in, HttpResponse *response)
{
    QByteArray held;
    std::string_view raw;
    const LineResult result =
            readLine(in, response, QStringLiteral("The headers were"), &held, &raw);
    if (result != FullLine)
        return result != NoLine;

    // Drops the '\n' that every full line ends with, then one '\r', so both LF and CRLF endings
    // are accepted.
    raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    // Checked on the untrimmed line, so a leading blank is still seen.
    if (!acceptableFieldLine(raw, response))
        return true;

    const std::string_view line = trimmed(raw);
    // Only an empty line ends the headers; one opening with a space or tab was refused above.
    if (line.empty()) {
        endOfHeaders(response);
        return true;
    }

    const size_t colon = raw.find(':');
    if (colon == std::string_view::npos) {
        HTTP_INFO(config) << QStringLiteral("Invalid headers in request for %1 (%2)")
                                     .arg(address_.toString(), utf8(line));
        // The state stays Headers: later lines are still read, and the error stays on the
        // response.
        response->setError(
                HttpStatus::BadRequest,
                QStringLiteral("Invalid headers in request, must contain a field name and value"),
                false, true);
        return true;
    }
    if (!acceptableFieldName(raw.substr(0, colon), response))
        return true;

    const std::string_view name = raw.substr(0, colon);
    // The name stays untrimmed, since any blank in it was refused above; only the value is trimmed
    // ("Host:  x " gives "x").
    const std::string_view value = trimmed(raw.substr(colon + 1));
    // Cookie lines fill the cookie map and never reach headers_; several Cookie lines add to it.
    if (HeaderMap::sameName(name, "Cookie")) {
        storeCookies(utf8(value));
        return true;
    }
    // The map joins repeated names with ", ", which is why parseLength refuses a repeated
    // Content-Length.
    headers_.add(name, value);
    return true;
}

// A header line (its line end removed) that other software could read
// another way is refused, and the connection closed: the rest of this
// request (a body whose length may sit in the refused line) can't be told
// from a next one.
bool HttpRequest::acceptableFieldLine(std::string_view line, HttpResponse *response)
{
    // A CR or NUL inside a line could be read as a line end.
    if (line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos) {
        HTTP_INFO(config) << QStringLiteral("Invalid characters in request headers from %1")
                                     .arg(address_.toString());
        refuse(response, 400, QStringLiteral("Invalid characters in request headers"));
        return false;
    }
    // A line opening with a blank continues the field before it under the
    // old folding rule, or stands on its own elsewhere.
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        HTTP_INFO(config) << QStringLiteral("Folded header line from %1").arg(address_.toString());
        refuse(response, 400, QStringLiteral("Invalid headers in request, folded line"));
        return false;
    }
    return true;
}

// A field name is a token: not empty, no blank before the colon (a
// "Content-Length : 5" that one reader takes for the length and another
// doesn't), no other separator.
bool HttpRequest::acceptableFieldName(std::string_view name, HttpResponse *response)
{
    static const ByteClass tokenBytes("!#$%&'*+-.^_`|~");
    if (!name.empty() && tokenBytes.all(name))
        return true;
    HTTP_INFO(config)
            << QStringLiteral("Invalid header field name from %1").arg(address_.toString());
    refuse(response, 400, QStringLiteral("Invalid headers in request, invalid field name"));
    return false;
}

void HttpRequest::storeCookies(const QString &value)
{
    int invalid = 0;
    // Splits on ';' and then on '=', so "a=b=c" and the empty piece after a trailing ';' count as
    // malformed and are dropped. Names are trimmed and values kept as sent ("a=1 ; b=2" stores "1
    // "); a later name replaces an earlier one.
    for (const QString &piece : value.split(QLatin1Char(';'))) {
        const QStringList pair = piece.split(QLatin1Char('='));
        if (pair.size() == 2)
            cookies_[pair.at(0).trimmed()] = pair.at(1);
        else
            ++invalid;
    }
    // Cookie values are secrets: log only that some piece was malformed.
    if (invalid > 0) {
        HTTP_INFO(config) << QStringLiteral("Invalid cookie header for %1: %2 malformed piece(s)")
                                     .arg(address_.toString())
                                     .arg(invalid);
    }
}

void HttpRequest::endOfHeaders(HttpResponse *response)
{
    // Bodies are read by length only.
    if (headers_.contains("Transfer-Encoding")) {
        HTTP_INFO(config)
                << QStringLiteral("Transfer-Encoding refused for %1").arg(address_.toString());
        refuse(response, 501, QStringLiteral("Transfer-Encoding is not supported"));
        return;
    }

    contentLength = 0;
    QByteArray length;
    // With no Content-Length the body is empty; a present value that is not plain digits is
    // refused.
    if (headers_.value("Content-Length", &length) && !parseLength(length, &contentLength)) {
        HTTP_INFO(config) << QStringLiteral("Invalid Content-Length received from %1")
                                     .arg(address_.toString());
        refuse(response, 400, QStringLiteral("Invalid Content-Length"));
        return;
    }

    parseContentType();

    // With no body the request is complete here, even for a multipart type.
    if (contentLength == 0) {
        state_ = Complete;
        return;
    }

    const bool multipart = mimeType_ == QLatin1String("multipart/form-data");
    const qint64 limit = multipart ? config->maxMultipartSize : config->maxRequestSize;
    // Compared as a difference: contentLength may be close to the 64-bit limit.
    if (contentLength > limit - requestSize) {
        HTTP_INFO(config) << QStringLiteral("Maximum size for request was reached for %1 (%2)")
                                     .arg(address_.toString())
                                     .arg(limit);
        refuse(response, 413,
               QStringLiteral("The body is too large to parse (max size: %1)").arg(limit));
        return;
    }

    buffer.clear();
    if (multipart) {
        // The delimiter that closes each part; the counters restart for the multipart reader.
        partEnd_ = "\r\n--" + boundary_.toUtf8();
        requestSize = 0;
        searchFrom = 0;
        multipartTextSize = 0;
        state_ = MultipartData;
    } else {
        // The length was already held within the limit above.
        buffer.reserve(int(contentLength));
        state_ = Body;
    }
}

void HttpRequest::parseContentType()
{
    QByteArray type;
    // Without Content-Type the configured type and charset apply.
    if (!headers_.value("Content-Type", &type)) {
        mimeType_ = config->defaultContentType;
        charset_ = config->defaultCharset;
        return;
    }
    const QString value = QString::fromUtf8(type);

    // The type is matched case-sensitively and must be followed at once by ';' and a boundary
    // parameter; the boundary is all text after "boundary=", quotes removed.
    static const QRegularExpression multipart(QStringLiteral("^multipart/form-data;\\s*boundary="));
    const QRegularExpressionMatch multipartMatch = multipart.match(value);
    if (multipartMatch.hasMatch()) {
        mimeType_ = QStringLiteral("multipart/form-data");
        charset_ = config->defaultCharset;
        boundary_ = unquote(value.mid(multipartMatch.capturedEnd()));
        return;
    }

    // The last charset parameter splits the value: "text/plain; x=1; charset=utf-8" gives type
    // "text/plain; x=1" and charset "utf-8", while "text/plain; charset=utf-8; x=1" gives charset
    // "utf-8; x=1".
    static const QRegularExpression charsetParameter(QStringLiteral(";\\s*[cC]harset="));
    QRegularExpressionMatch last;
    QRegularExpressionMatchIterator matches = charsetParameter.globalMatch(value);
    while (matches.hasNext())
        last = matches.next();
    if (last.hasMatch()) {
        mimeType_ = value.left(last.capturedStart());
        charset_ = unquote(value.mid(last.capturedEnd()));
        return;
    }

    mimeType_ = value;
    charset_ = config->defaultCharset;
}

bool HttpRequest::parseBody(Input &in)
{
    // Takes no more than the body still lacks, so a next request's bytes stay in the input: with
    // contentLength 10, 4 bytes held and 100 available, 6 are taken.
    const qint64 wanted = qMin<qint64>(contentLength - buffer.size(), in.left());
    if (wanted <= 0)
        return false;
    buffer.append(in.data + in.position, int(wanted));
    in.position += wanted;
    requestSize += wanted;
    if (buffer.size() < contentLength)
        return true;

    body_ = buffer;
    buffer.clear();
    state_ = Complete;

    QByteArray encoding;
    // Only the exact value "gzip" is decoded; any other encoding leaves the body as received.
    if (headers_.value("Content-Encoding", &encoding) && encoding == "gzip") {
        // The decoded body may be as large as the largest body accepted at all.
        const qint64 cap = qMax<qint64>(config->maxRequestSize, config->maxMultipartSize);
        body_ = gzipDecompress(body_, cap);
        // An empty decoded body is only logged; the request still completes with it.
        if (body_.isEmpty()) {
            HTTP_INFO(config) << "Unable to decompress GZIP request";
        }
    }

    // A url-encoded body is turned into form fields, and the raw body is then cleared.
    if (mimeType_ == QLatin1String("application/x-www-form-urlencoded"))
        parsePostFormBody();
    return true;
}

void HttpRequest::parsePostFormBody()
{
    formFields_.clear();
    formFiles_.clear();
    // The body is decoded with its charset and read as a query string; each pair is stored fully
    // decoded.
    const QUrlQuery query(parseBodyStr());
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        formFields_.emplace(item.first, item.second);
    body_.clear();
}

QString HttpRequest::parseBodyStr() const
{
    // Charset names are compared case-insensitively; US-ASCII is read as Latin-1, other names go
    // through QTextCodec, and an unknown one falls back to UTF-8 with a warning.
    if (charset_.compare(QLatin1String("US-ASCII"), Qt::CaseInsensitive) == 0 ||
        charset_.compare(QLatin1String("ISO-8859-1"), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(body_);
    if (charset_.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(body_);
    if (QTextCodec *codec = QTextCodec::codecForName(charset_.toLatin1()))
        return codec->toUnicode(body_);
    HTTP_WARNING(config) << QStringLiteral(
                                    "Unknown charset when parsing body: %1. Falling back to UTF-8")
                                    .arg(charset_);
    return QString::fromUtf8(body_);
}

QJsonDocument HttpRequest::parseJsonBody() const
{
    QJsonParseError error;
    // The charset-decoded body is re-encoded as UTF-8 for the JSON parser; on a parse error the
    // warning is logged and the null document returned.
    const QJsonDocument document = QJsonDocument::fromJson(parseBodyStr().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        HTTP_WARNING(config)
                << QStringLiteral("Unable to parse JSON document: %1").arg(error.errorString());
    }
    return document;
}

// An absent name gives an empty string, the same as a cookie with an empty value.
QString HttpRequest::cookie(const QString &name) const
{
    const auto it = cookies_.find(name);
    return it == cookies_.end() ? QString() : it->second;
}

QString HttpRequest::formField(const QString &name) const
{
    const auto it = formFields_.find(name);
    return it == formFields_.end() ? QString() : it->second;
}

FormFile HttpRequest::formFile(const QString &name) const
{
    const auto it = formFiles_.find(name);
    return it == formFiles_.end() ? FormFile() : it->second;
}

namespace {

template<typename T, typename Convert>
bool convertNumber(T *out, Convert convert)
{
    // Returns the conversion's success flag; Qt's toX functions write 0 to *out when they fail.
    bool ok = false;
    *out = convert(&ok);
    return ok;
}

} // namespace

bool HttpRequest::convertHeader(const QString &value, short *out)
{
    // Base 10, so "0x10" fails.
    return convertNumber(out, [&](bool *ok) { return value.toShort(ok, 10); });
}

bool HttpRequest::convertHeader(const QString &value, unsigned short *out)
{
    return convertNumber(out, [&](bool *ok) { return value.toUShort(ok, 10); });
}

bool HttpRequest::convertHeader(const QString &value, int *out)
{
    return convertNumber(out, [&](bool *ok) { return value.toInt(ok, 10); });
}

bool HttpRequest::convertHeader(const QString &value, unsigned int *out)
{
    return convertNumber(out, [&](bool *ok) { return value.toUInt(ok, 10); });
}

bool HttpRequest::convertHeader(const QString &value, long *out)
{
    return convertNumber(out, [&](bool *ok) { return value.toLong(ok, 10); });
}

bool HttpRequest::convertHeader(const QString &value, unsigned long *out)
{
    return convertNumber(out, [&](bool *ok) { return value.toULong(ok, 10); });
}

bool HttpRequest::convertHeader(const QString &value, float *out)
{
    return convertNumber(out, [&](bool *ok) { return value.toFloat(ok); });
}

bool HttpRequest::convertHeader(const QString &value, double *out)
{
    return convertNumber(out, [&](bool *ok) { return value.toDouble(ok); });
}

bool HttpRequest::convertHeader(const QString &value, QString *out)
{
    *out = value;
    return true;
}

bool HttpRequest::convertHeader(const QString &value, QUrl *out)
{
    *out = QUrl(value, QUrl::TolerantMode);
    // Tolerant mode accepts most text; false only when the result is still invalid.
    return out->isValid();
}

bool HttpRequest::convertHeader(const QString &value, QDateTime *out)
{
    *out = QDateTime::fromString(value, Qt::RFC2822Date);
    // Always true; text that is no RFC 2822 date leaves *out invalid, seen only through
    // out->isValid().
    return true;
}
