#include "HttpRequest.h"

#include "HttpResponse.h"

#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstring>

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
    // partEnd_ is CR LF and the delimiter; the body opens with the delimiter.
    const QByteArray &partEnd = partEnd_;
    const char *delimiter = partEnd.constData() + 2;
    const int delimiterSize = partEnd.size() - 2;
    static const QRegularExpression disposition(QStringLiteral(
            "Content-Disposition: form-data; name=\"?([^;\"]*)\"?(?:; filename=\"?([^;\"]*)\"?)?"));
    const QString invalid = QStringLiteral("Invalid multipart form data");
    const auto tooLarge = [this] {
        return QStringLiteral("The body is too large to parse (max size: %1)")
                .arg(config->maxRequestSize);
    };

    bool changed = false;
    for (;;) {
        if (state_ == MultipartData) {
            int after = 0;
            int contentSize = 0;
            if (!currentPart) {
                // The body must open with the delimiter; no preamble.
                const int needed = qMin(buffer.size(), delimiterSize);
                if (memcmp(buffer.constData(), delimiter, size_t(needed)) != 0) {
                    refuse(response, 400, invalid);
                    return true;
                }
                if (buffer.size() < delimiterSize + 2) {
                    if (allReceived) {
                        refuse(response, 400, invalid);
                        return true;
                    }
                    return changed;
                }
                after = delimiterSize;
            } else {
                const int found = buffer.indexOf(partEnd, searchFrom);
                if (found < 0) {
                    if (allReceived) {
                        refuse(response, 400, invalid);
                        return true;
                    }
                    const int keep = partEnd.size() - 1;
                    if (currentPart->file) {
                        // Stream file content out, holding back what may be the
                        // start of a delimiter.
                        if (buffer.size() > keep) {
                            const int out = buffer.size() - keep;
                            if (currentPart->file->write(buffer.constData(), out) != out) {
                                refuse(response, 500,
                                       QStringLiteral("Unable to store uploaded file"));
                                return true;
                            }
                            buffer.remove(0, out);
                        }
                        searchFrom = 0;
                    } else {
                        if (multipartTextSize + buffer.size() > config->maxRequestSize) {
                            refuse(response, 413, tooLarge());
                            return true;
                        }
                        searchFrom = qMax(0, buffer.size() - keep);
                    }
                    return changed;
                }
                contentSize = found;
                after = found + partEnd.size();
                searchFrom = found;
            }

            if (buffer.size() < after + 2) {
                if (allReceived) {
                    refuse(response, 400, invalid);
                    return true;
                }
                return changed;
            }
            const char *marker = buffer.constData() + after;
            const bool lastPart = marker[0] == '-' && marker[1] == '-';
            if (!lastPart && !(marker[0] == '\r' && marker[1] == '\n')) {
                refuse(response, 400, invalid);
                return true;
            }
            if (currentPart) {
                if (!currentPart->file) {
                    multipartTextSize += contentSize;
                    if (multipartTextSize > config->maxRequestSize) {
                        refuse(response, 413, tooLarge());
                        return true;
                    }
                }
                if (!finishPart(response, contentSize))
                    return true;
            }
            changed = true;
            searchFrom = 0;
            if (lastPart) {
                buffer.clear();
                if (allReceived)
                    state_ = Complete;
                else
                    epilogue = true;
                return true;
            }
            buffer.remove(0, after + 2);
            state_ = MultipartHeaders;
        } else {
            const int end = buffer.indexOf("\r\n\r\n", searchFrom);
            if (end < 0) {
                if (multipartTextSize + buffer.size() > config->maxRequestSize) {
                    refuse(response, 413, tooLarge());
                    return true;
                }
                if (allReceived) {
                    refuse(response, 400, invalid);
                    return true;
                }
                searchFrom = qMax(0, buffer.size() - 3);
                return changed;
            }
            multipartTextSize += end + 4;
            if (multipartTextSize > config->maxRequestSize) {
                refuse(response, 413, tooLarge());
                return true;
            }
            const QRegularExpressionMatch match =
                    disposition.match(QString::fromUtf8(buffer.constData(), end));
            if (!match.hasMatch()) {
                refuse(response, 400, invalid);
                return true;
            }
            currentPart = new FormPart{match.captured(1), match.captured(2), nullptr};
            if (!currentPart->fileName.isEmpty()) {
                currentPart->file = new QTemporaryFile();
                if (!currentPart->file->open()) {
                    refuse(response, 500, QStringLiteral("Unable to store uploaded file"));
                    return true;
                }
            }
            buffer.remove(0, end + 4);
            searchFrom = 0;
            state_ = MultipartData;
            changed = true;
        }
    }
}
