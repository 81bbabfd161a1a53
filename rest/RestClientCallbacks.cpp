#include "RestClient.h"

#include "ListingScan.h"
#include "RestOperation.h"
#include "crypto/Sha1Digest.h"

#include <QIODevice>

// libcurl's callbacks of one transfer: its progress (cancel and the time
// limits), the answer's header lines and the answer's bytes; and what a
// download's answer returns.

int RestClient::progressCallback(void *data, curl_off_t dltotal, curl_off_t dlnow,
                                 curl_off_t ultotal, curl_off_t ulnow)
{
    // Runs on the thread of the transfer, so the operation installed there
    // is the one that started it.
    auto *progress = static_cast<Progress *>(data);
    RestClient *self = progress->client;
    RestOperation *operation = RestOperation::current();
    if (self->allCancelled || (operation ? operation->isCancelled() : self->cancelled.load()))
        return 1;
    // libcurl calls in at least once a second, also while nothing arrives;
    // any byte moved restarts the clock, so slow transfers go on.
    const auto now = std::chrono::steady_clock::now();
    if (dlnow + ulnow != progress->moved) {
        progress->moved = dlnow + ulnow;
        progress->lastMove = now;
    } else {
        // Once the whole request is out, the service may work a long while
        // (storing an upload, building an export) before its answer begins;
        // while bytes are due, the stall limit holds.
        const bool requestSent = progress->requestGoing && (ultotal <= 0 || ulnow >= ultotal);
        const bool awaitingAnswer = requestSent && !progress->answerBegun;
        const int limit = awaitingAnswer ? progress->answerWaitSeconds : progress->stallSeconds;
        if (now - progress->lastMove >= std::chrono::seconds(limit)) {
            progress->cut = awaitingAnswer ? Cut::NoAnswer : Cut::Stalled;
            return 1;
        }
    }
    if (ultotal > 0) {
        if (operation)
            emit operation->uploadProgress(double(ulnow), double(ultotal));
        else
            emit self->uploadProgress(double(ulnow), double(ultotal));
    } else if (dltotal > 0) {
        if (operation)
            emit operation->downloadProgress(double(dlnow), double(dltotal));
        else
            emit self->downloadProgress(double(dlnow), double(dltotal));
    }
    return 0;
}

size_t RestClient::writeToBytes(char *data, size_t size, size_t count, void *state)
{
    auto *progress = static_cast<Progress *>(state);
    const size_t n = size * count;
    if (qint64(n) > progress->textLimit - progress->text->size()) {
        progress->cut = Cut::TooLarge;
        return 0; // libcurl ends the transfer
    }
    progress->text->append(data, int(n));
    return n;
}

size_t RestClient::readHeader(char *data, size_t size, size_t count, void *state)
{
    auto *progress = static_cast<Progress *>(state);
    const size_t n = size * count;
    progress->lastMove = std::chrono::steady_clock::now();
    const QByteArray line = QByteArray::fromRawData(data, int(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // An interim answer (100 Continue) is followed by the real one.
        const int status = line.split(' ').value(1).toInt();
        progress->answerBegun = status < 100 || status >= 200;
        progress->status = status;
        progress->headEnded = false;
        progress->contentLength = QByteArray();
        return n;
    }
    if (line.isEmpty()) {
        progress->headEnded = progress->answerBegun;
        return n;
    }
    const int colon = line.indexOf(':');
    if (colon <= 0 || line.left(colon).trimmed().toLower() != "content-length")
        return n;
    // Two different lengths leave the answer's end open to either reading
    // (a smuggled second answer, a cut one taken as whole): refuse it.
    for (const QByteArray &part : line.mid(colon + 1).split(',')) {
        const QByteArray value = part.trimmed();
        if (progress->contentLength.isNull()) {
            progress->contentLength = value;
            continue;
        }
        bool ok1 = false, ok2 = false;
        const qulonglong a = value.toULongLong(&ok1);
        const qulonglong b = progress->contentLength.toULongLong(&ok2);
        if (ok1 && ok2 ? a != b : value != progress->contentLength) {
            progress->cut = Cut::TwoLengths;
            return 0; // libcurl ends the transfer
        }
    }
    return n;
}

int RestClient::requestStarts(void *state, char *, char *, int, int)
{
    // Connected (or a kept connection reused): the request goes out now,
    // and any earlier answer (a proxy's demand for credentials) is over.
    auto *progress = static_cast<Progress *>(state);
    progress->requestGoing = true;
    progress->answerBegun = false;
    progress->headEnded = false;
    progress->contentLength = QByteArray();
    progress->lastMove = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

namespace {

// The most bytes held before they are written.
constexpr size_t writeBehind = 256 * 1024;

// A write cut short (the disk filled up on the way) is tried once more for
// the rest: it fails then with the reason the device keeps to tell.
bool writeWhole(QIODevice *device, const char *data, qint64 n)
{
    qint64 written = device->write(data, n);
    if (written >= 0 && written < n) {
        const qint64 rest = device->write(data + written, n - written);
        written = rest < 0 ? rest : written + rest;
    }
    return written == n;
}

} // namespace

size_t RestClient::writeToDevice(char *data, size_t size, size_t count, void *state)
{
    auto *progress = static_cast<Progress *>(state);
    // A refusal's page is no document: it is kept, bounded, as the answer's
    // text (its message tells why), and the file gets none of it.
    if (progress->status != 200)
        return writeToBytes(data, size, count, state);
    const size_t n = size * count;
    if (!withinSizeBound(progress, n) || !roomFor(progress, n))
        return 0; // libcurl ends the transfer
    // Anything not written makes libcurl end the transfer with its write error.
    std::vector<char> &pending = progress->pending;
    if (pending.size() + n > writeBehind && !writePending(progress))
        return 0;
    pending.insert(pending.end(), data, data + n);
    if (progress->digest)
        progress->digest->add(data, qint64(n));
    progress->written += qint64(n);
    return n;
}

bool RestClient::writePending(Progress *progress)
{
    std::vector<char> &pending = progress->pending;
    const bool whole =
            pending.empty() || writeWhole(progress->device, pending.data(), qint64(pending.size()));
    pending.clear();
    return whole;
}

RestResponse RestClient::deviceAnswer(int status, const QByteArray &page)
{
    // Empty for a 200 answer: its bytes went into the file.
    RestResponse response(status, QString::fromUtf8(page.constData(), page.size()));
    response.textIsUtf8 = ListingScan::isUtf8(page);
    return response;
}
