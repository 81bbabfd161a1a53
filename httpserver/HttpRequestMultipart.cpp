#include "HttpRequest.h"

#include "HttpResponse.h"

#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstring>

namespace {

QString multipartInvalid()
{
    return QStringLiteral("Invalid multipart form data");
}

QString multipartTooLarge(int maxRequestSize)
{
    return QStringLiteral("The body is too large to parse (max size: %1)").arg(maxRequestSize);
}

} // namespace

// The multipart form body: parts are cut at their delimiters as the bytes
// arrive, text fields kept, file parts streamed to temporary files.

bool HttpRequest::parseMultiFormBody(Input &in, HttpResponse *response)
{
    qint64 received = 0;
    const qint64 wanted = qMin<qint64>(contentLength - requestSize, in.left());
    if (wanted > 0) {
        received = wanted;
        requestSize += received;
        if (!epilogue)
            buffer.append(in.data + in.position, int(received));
        in.position += received;
    }
    const bool allReceived = requestSize >= contentLength;

    if (epilogue) {
        // Bytes after the closing delimiter still belong to this request.
        if (allReceived) {
            state_ = Complete;
            return true;
        }
        return received > 0;
    }
    return parseMultipartBuffer(response, allReceived) || received > 0;
}

bool HttpRequest::finishPart(HttpResponse *response, int contentSize)
{
    if (currentPart->file) {
        QTemporaryFile *file = currentPart->file;
        if (file->write(buffer.constData(), contentSize) != contentSize || !file->flush()) {
            refuse(response, 500, QStringLiteral("Unable to store uploaded file"));
            return false;
        }
        file->seek(0);
        if (formFiles_.find(currentPart->name) == formFiles_.end())
            formFiles_.emplace(currentPart->name, FormFile(file, currentPart->fileName));
        else
            delete file;
    } else {
        formFields_.emplace(currentPart->name, QString::fromUtf8(buffer.constData(), contentSize));
    }
    delete currentPart;
    currentPart = nullptr;
    return true;
}

// Works through the buffered body as far as it can. Returns whether the state
// changed; a delimiter or header block cut by the end of the buffer waits for
// more bytes, unless the whole body is already in.
bool HttpRequest::parseMultipartBuffer(HttpResponse *response, bool allReceived)
{
    bool changed = false;
    for (;;) {
        const MultipartStep step = state_ == MultipartData ? readPartEnd(response, allReceived)
                                                           : readPartHeaders(response, allReceived);
        if (step == MultipartStep::Done)
            return true;
        if (step == MultipartStep::Wait)
            return changed;
        changed = true;
    }
}

// The delimiter that opens the body or ends the current part, and the marker
// after it: CR LF before the next part's headers, "--" after the last part.
HttpRequest::MultipartStep HttpRequest::readPartEnd(HttpResponse *response, bool allReceived)
{
    int after = 0;
    int contentSize = 0;
    const MultipartStep found = currentPart
            ? findPartEnd(response, allReceived, &contentSize, &after)
            : findOpeningDelimiter(response, allReceived, &after);
    if (found != MultipartStep::Go)
        return found;

    if (buffer.size() < after + 2) {
        if (allReceived) {
            refuse(response, 400, multipartInvalid());
            return MultipartStep::Done;
        }
        return MultipartStep::Wait;
    }
    const char *marker = buffer.constData() + after;
    const bool lastPart = marker[0] == '-' && marker[1] == '-';
    if (!lastPart && !(marker[0] == '\r' && marker[1] == '\n')) {
        refuse(response, 400, multipartInvalid());
        return MultipartStep::Done;
    }
    if (currentPart) {
        if (!currentPart->file) {
            multipartTextSize += contentSize;
            if (multipartTextSize > config->maxRequestSize) {
                refuse(response, 413, multipartTooLarge(config->maxRequestSize));
                return MultipartStep::Done;
            }
        }
        if (!finishPart(response, contentSize))
            return MultipartStep::Done;
    }
    searchFrom = 0;
    if (lastPart) {
        buffer.clear();
        if (allReceived)
            state_ = Complete;
        else
            epilogue = true;
        return MultipartStep::Done;
    }
    buffer.remove(0, after + 2);
    state_ = MultipartHeaders;
    return MultipartStep::Go;
}

HttpRequest::MultipartStep HttpRequest::findOpeningDelimiter(HttpResponse *response,
                                                             bool allReceived, int *after)
{
    // partEnd_ is CR LF and the delimiter; the body opens with the delimiter.
    const char *delimiter = partEnd_.constData() + 2;
    const int delimiterSize = partEnd_.size() - 2;
    // The body must open with the delimiter; no preamble.
    const int needed = qMin(buffer.size(), delimiterSize);
    if (memcmp(buffer.constData(), delimiter, size_t(needed)) != 0) {
        refuse(response, 400, multipartInvalid());
        return MultipartStep::Done;
    }
    if (buffer.size() < delimiterSize + 2) {
        if (allReceived) {
            refuse(response, 400, multipartInvalid());
            return MultipartStep::Done;
        }
        return MultipartStep::Wait;
    }
    *after = delimiterSize;
    return MultipartStep::Go;
}

HttpRequest::MultipartStep HttpRequest::findPartEnd(HttpResponse *response, bool allReceived,
                                                    int *contentSize, int *after)
{
    const int found = buffer.indexOf(partEnd_, searchFrom);
    if (found < 0) {
        if (allReceived) {
            refuse(response, 400, multipartInvalid());
            return MultipartStep::Done;
        }
        return holdPartContent(response);
    }
    *contentSize = found;
    *after = found + partEnd_.size();
    searchFrom = found;
    return MultipartStep::Go;
}

// No delimiter in the buffer yet: file content goes out, text stays within
// the size limit, and the next search resumes where a delimiter could start.
HttpRequest::MultipartStep HttpRequest::holdPartContent(HttpResponse *response)
{
    const int keep = partEnd_.size() - 1;
    if (currentPart->file) {
        // Stream file content out, holding back what may be the
        // start of a delimiter.
        if (buffer.size() > keep) {
            const int out = buffer.size() - keep;
            if (currentPart->file->write(buffer.constData(), out) != out) {
                refuse(response, 500, QStringLiteral("Unable to store uploaded file"));
                return MultipartStep::Done;
            }
            buffer.remove(0, out);
        }
        searchFrom = 0;
    } else {
        if (multipartTextSize + buffer.size() > config->maxRequestSize) {
            refuse(response, 413, multipartTooLarge(config->maxRequestSize));
            return MultipartStep::Done;
        }
        searchFrom = qMax(0, buffer.size() - keep);
    }
    return MultipartStep::Wait;
}

// A part's header block up to the blank line: its name, and a temporary
// file when it carries a file name.
HttpRequest::MultipartStep HttpRequest::readPartHeaders(HttpResponse *response, bool allReceived)
{
    static const QRegularExpression disposition(QStringLiteral(
            "Content-Disposition: form-data; name=\"?([^;\"]*)\"?(?:; filename=\"?([^;\"]*)\"?)?"));
    const int end = buffer.indexOf("\r\n\r\n", searchFrom);
    if (end < 0) {
        if (multipartTextSize + buffer.size() > config->maxRequestSize) {
            refuse(response, 413, multipartTooLarge(config->maxRequestSize));
            return MultipartStep::Done;
        }
        if (allReceived) {
            refuse(response, 400, multipartInvalid());
            return MultipartStep::Done;
        }
        searchFrom = qMax(0, buffer.size() - 3);
        return MultipartStep::Wait;
    }
    multipartTextSize += end + 4;
    if (multipartTextSize > config->maxRequestSize) {
        refuse(response, 413, multipartTooLarge(config->maxRequestSize));
        return MultipartStep::Done;
    }
    const QRegularExpressionMatch match =
            disposition.match(QString::fromUtf8(buffer.constData(), end));
    if (!match.hasMatch()) {
        refuse(response, 400, multipartInvalid());
        return MultipartStep::Done;
    }
    currentPart = new FormPart{match.captured(1), match.captured(2), nullptr};
    if (!currentPart->fileName.isEmpty()) {
        currentPart->file = new QTemporaryFile();
        if (!currentPart->file->open()) {
            refuse(response, 500, QStringLiteral("Unable to store uploaded file"));
            return MultipartStep::Done;
        }
    }
    buffer.remove(0, end + 4);
    searchFrom = 0;
    state_ = MultipartData;
    return MultipartStep::Go;
}
