// The service's endpoints: one method per call, each building its path and
// body and handing the request to the engine in RestClient.cpp.
#include "RestClient.h"

#include "IOException.h"
#include "base/FolderHandle.h"
#include "crypto/Sha1Digest.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <easylogging++.h>

#include <memory>
#include <optional>

#include <cstdio>

namespace {

// Each is a whole header line, name and value joined by a colon, ready to go into a request's
// header list; the JSON one names UTF-8 because every body sent with it comes from toUtf8.
const QByteArray jsonContentType = "Content-Type:application/json; charset=UTF-8";
const QByteArray formContentType = "Content-Type:application/x-www-form-urlencoded";
// The version file must never hold up the sign-in, not even from a server
// that accepts the connection and then stalls.
const long versionConnectTimeoutSeconds = 5;
// This is the limit getVersions sets as the request's overall timeout, next to the 5-second
// connect limit.
const long versionTimeoutSeconds = 20;

// Ids go into paths as plain decimal, such as 42 giving "42" and -1 giving "-1". Digits and a
// minus sign need no URL encoding, unlike the string ids passed through encoded().
QString number(int value)
{
    return QString::number(value);
}

// The query takes lowercase words, so settings.edit true becomes "&edit=true".
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString jsonEscaped(const QString &value)
{
    QString out;
    // Each input character gives at least one output character, and escapes only lengthen the
    // result.
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// Lets a unique_ptr free the mime tree on every way out of uploadDocumentFrom, including the
// IOException thrown when the part's data can't be set.
struct MimeFree
{
    void operator()(curl_mime *mime) const { curl_mime_free(mime); }
};

// An upload's file read from the descriptor it was checked on; libcurl may
// rewind it to send the request again. With a digest, each byte goes in once,
// in order, the first time it is read: a resend hashes nothing twice.
struct DescriptorSource
{
    // DescriptorSource never closes this descriptor; it must stay open until send returns.
    int fd;
    // The byte count announced for the part; read never goes past it.
    curl_off_t size;
    // The next offset to read. read advances it by the bytes it got, and seek sets it outright.
    curl_off_t position = 0;
    Sha1Digest *digest = nullptr;
    curl_off_t hashed = 0; // bytes from the start in the digest
    bool gap = false;      // a read began past them: the digest is of no whole file

    // Must run before position advances, since it compares the read's start with what is already
    // hashed. For example, a first pass reads bytes 0 to 100, so hashed is 100. After a rewind, a
    // read of 150 bytes at 0 gives fresh = 0 + 150 - 100 = 50, and only buffer+100 onward goes in.
    // A read starting at 200 while hashed is 150 sets gap instead.
    void take(const char *buffer, curl_off_t n)
    {
        if (!digest || gap)
            return;
        if (position > hashed) {
            gap = true;
            return;
        }
        const curl_off_t fresh = position + n - hashed;
        if (fresh > 0) {
            digest->add(buffer + (hashed - position), fresh);
            hashed += fresh;
        }
    }

    // The digest of all size bytes, or empty.
    QByteArray result()
    {
        // An empty result for a gap or a partial pass means the caller never gets the hash of part
        // of a file.
        return digest && !gap && hashed == size ? digest->result() : QByteArray();
    }

    // Reads through readAt at an explicit offset, so nothing depends on a file position shared
    // with other readers of the descriptor. Returning 0 once position reaches size tells libcurl
    // the part's data has ended.
    static size_t read(char *buffer, size_t size, size_t count, void *source)
    {
        auto *self = static_cast<DescriptorSource *>(source);
        const curl_off_t left = self->size - self->position;
        // For example, with size 1000, position 900 and a 16384-byte buffer, wanted is 100.
        const size_t wanted = size_t(qMin<curl_off_t>(left, curl_off_t(size * count)));
        if (wanted == 0)
            return 0;
        // A file cut short meanwhile would leave the body shorter than it
        // was announced: the transfer fails instead.
        const qint64 n = FolderHandle::readAt(self->fd, buffer, qint64(wanted), self->position);
        if (n <= 0)
            return CURL_READFUNC_ABORT;
        // Hashing comes before the position moves on, so take sees where this read began.
        self->take(buffer, n);
        self->position += n;
        return size_t(n);
    }

    // Only absolute seeks within 0..size are accepted. An offset equal to size is allowed, and the
    // next read then returns 0.
    static int seek(void *source, curl_off_t offset, int origin)
    {
        auto *self = static_cast<DescriptorSource *>(source);
        if (origin != SEEK_SET || offset < 0 || offset > self->size)
            return CURL_SEEKFUNC_FAIL;
        self->position = offset;
        return CURL_SEEKFUNC_OK;
    }
};

} // namespace

// ------------------------------------------------------------------ reads

RestResponse RestClient::getProjects()
{
    // Each read call only builds its path; listing or read makes the Request, and send carries it
    // out and returns the answer.
    return send(listing(QStringLiteral("api/rest/Project")));
}

RestResponse RestClient::getProject(int projectId)
{
    return send(listing(QStringLiteral("api/rest/Project?r=") + number(projectId)));
}

RestResponse RestClient::getRootFolders(const int &projectId)
{
    return send(listing(QStringLiteral("api/rest/Folder?p=") + number(projectId) +
                        QStringLiteral("&nritems=true")));
}

RestResponse RestClient::getFolders(const int &projectId, const int &parentId)
{
    return send(listing(QStringLiteral("api/rest/Folder?p=") + number(projectId) +
                        QStringLiteral("&parent=") + number(parentId) +
                        QStringLiteral("&nritems=true")));
}

RestResponse RestClient::getFolder(int folderId)
{
    return send(listing(QStringLiteral("api/rest/Folder?r=") + number(folderId)));
}

RestResponse RestClient::getFolderDocuments(const RestFolder &folder)
{
    const QString type = folder.getType();
    Request request;
    if (type == QLatin1String("documents") || type == QLatin1String("drawings"))
        request = listing(QStringLiteral("api/rest/Document?f=") + number(folder.id));
    else if (type == QLatin1String("binder"))
        request = listing(QStringLiteral("api/rest/BinderItem?f=") + number(folder.id));
    // Rest asks only for these types.
    return send(request);
}

// folderId arrives as text, so it goes through encoded(); the int ids elsewhere need no encoding.
RestResponse RestClient::getDocuments(QString folderId)
{
    return send(listing(QStringLiteral("api/rest/Document?f=") + encoded(folderId)));
}

RestResponse RestClient::getDocumentListing(const QString &folderId)
{
    return send(listing(QStringLiteral("api/rest/Document?f=") + encoded(folderId)));
}

RestResponse RestClient::getRevisions(const int &documentId)
{
    return send(listing(QStringLiteral("api/rest/Document?&r=") + number(documentId) +
                        QStringLiteral("&expand=REVISION")));
}

RestResponse RestClient::getContact(const int &projectId)
{
    QString path = QStringLiteral("api/rest/Contact");
    // A projectId of -1 asks for the bare Contact path with no query at all.
    if (projectId != -1)
        path += QStringLiteral("?p=") + number(projectId) + QStringLiteral("&admin=admin");
    return send(read(path));
}

RestResponse RestClient::getDocumentStatuses(const int &projectId)
{
    return send(listing(QStringLiteral("api/rest/DocumentStatus?p=") + number(projectId)));
}

RestResponse RestClient::getMails(const int &folderId)
{
    return send(listing(QStringLiteral("api/rest/Message?f=") + number(folderId) +
                        QStringLiteral("&expand=contact,document")));
}

RestResponse RestClient::getRepositoryLinks(const int &folderId)
{
    return send(listing(QStringLiteral("api/rest/RepositoryLink?f=") + number(folderId) +
                        QStringLiteral("&expand=CONTACT,FORMFIELD,FORMFIELDOPTION,FORMRECORD,"
                                       "DOCUMENT,DOCUMENTREVISION,REVISION")));
}

RestResponse RestClient::getFormRecord(const int &recordId, const int &formId, const int &objectId)
{
    return send(read(QStringLiteral("api/rest/FormRecord?r=") + number(recordId) +
                     QStringLiteral("&f=") + number(formId) + QStringLiteral("&o=") +
                     number(objectId)));
}

RestResponse RestClient::logoff()
{
    return send(read(QStringLiteral("api/Logoff")));
}

// -------------------------------------------------------------- downloads

RestResponse RestClient::downloadDocument(const int &documentId, QString filePath, bool lock,
                                          double listedSize, QByteArray *sha1)
{
    // The lock parameter is added only when asked for, so a plain download carries none.
    QString path = QStringLiteral("api/download/Document?a=DOWNLOAD&r=") + number(documentId);
    if (lock)
        path += QStringLiteral("&lock=true");
    return downloadInto(path, filePath, listedSize, sha1);
}

RestResponse RestClient::downloadDocumentRevision(const int &revisionId, QString filePath,
                                                  double listedSize, QByteArray *sha1)
{
    return downloadInto(QStringLiteral("api/download/DocumentRevision?a=DOWNLOAD&r=") +
                                number(revisionId),
                        filePath, listedSize, sha1);
}

RestResponse RestClient::downloadRevision(const int &revisionId, QString filePath,
                                          double listedSize, QByteArray *sha1)
{
    return downloadInto(QStringLiteral("api/download/Document?a=DOWNLOAD&revision=") +
                                number(revisionId),
                        filePath, listedSize, sha1);
}

RestResponse RestClient::downloadDocumentList(const int &folderId, QString filePath)
{
    return downloadInto(QStringLiteral("api/rest/Folder?a=FILTER&format=XLS&list=content"
                                       "&list=metadata&r=") +
                                number(folderId),
                        filePath);
}

RestResponse RestClient::downloadDocumentInto(const int &documentId, QIODevice *device,
                                              const QString &shownPath, double listedSize,
                                              QByteArray *sha1)
{
    // This overload writes the answer's bytes into a device the caller opened, and shownPath names
    // it in messages.
    return downloadInto(QStringLiteral("api/download/Document?a=DOWNLOAD&r=") + number(documentId),
                        device, shownPath, listedSize, sha1);
}

RestResponse RestClient::downloadDocumentListInto(const int &folderId, QIODevice *device,
                                                  const QString &shownPath, QByteArray *sha1)
{
    // A listed size of 0 makes listedBytes return -1, so this export gets no size bound; roomFor
    // then keeps the file system's reserve instead.
    return downloadInto(QStringLiteral("api/rest/Folder?a=FILTER&format=XLS&list=content"
                                       "&list=metadata&r=") +
                                number(folderId),
                        device, shownPath, 0, sha1);
}

// sha1 is cleared first, so any answer other than 200 leaves it empty. bound gives the request its
// listed size and size bound; a listed size of 1000 bounds the file at 2000 + 1048576 bytes. The
// digest lives in this frame while send runs, and writeToDevice feeds it each byte of a 200
// answer.
RestResponse RestClient::downloadInto(const QString &path, QIODevice *device,
                                      const QString &shownPath, double listedSize, QByteArray *sha1)
{
    if (sha1)
        sha1->clear();
    Request request = download(path, device);
    request.localFile = shownPath;
    bound(request, listedSize);
    std::optional<Sha1Digest> digest;
    // emplace returns the new digest, whose address stays valid until this function returns, after
    // send is done.
    if (sha1)
        request.digest = &digest.emplace();
    const RestResponse response = send(request);
    if (sha1 && response.statusCode == 200)
        *sha1 = digest->result();
    return response;
}

// ----------------------------------------------------------------- writes

RestResponse RestClient::createDirectory(const QString &json, const int &projectId,
                                         const int &parentId)
{
    QString path = QStringLiteral("api/rest/Folder?p=") + number(projectId);
    // A parentId of 0 or less sends admin=admin instead of a parent.
    if (parentId > 0)
        path += QStringLiteral("&parent=") + number(parentId);
    else
        path += QStringLiteral("&admin=admin");
    return send(write("POST", path, jsonContentType, json.toUtf8()));
}

RestResponse RestClient::createRepositoryLink(int formId, int folderId,
                                              RepositoryLinkSettings settings)
{
    const QString path = QStringLiteral("api/rest/RepositoryLink?f=") + number(folderId) +
            QStringLiteral("&form=") + number(formId) + QStringLiteral("&edit=") +
            boolText(settings.edit) + QStringLiteral("&subfolders=") +
            boolText(settings.subfolders) + QStringLiteral("&set+default=") +
            boolText(settings.setDefault);
    // All settings travel in the query, so the body is empty.
    return send(write("POST", path, "Content-Type:text/plain; charset=utf-8", QByteArray()));
}

RestResponse RestClient::setFolderAccess(const int &folderId, QString json)
{
    return send(write("PUT", QStringLiteral("api/rest/FolderAccess?f=") + number(folderId),
                      jsonContentType, json.toUtf8()));
}

RestResponse RestClient::uploadDocumentMetaData(const int &folderId, const QString &json)
{
    const Request request = write("POST", QStringLiteral("api/rest/Document?f=") + number(folderId),
                                  jsonContentType, json.toUtf8());
    LOG(INFO) << request.url << " !!! upload document meta data: " << json.toStdString();
    return send(request);
}

RestResponse RestClient::logDownload(int projectId, int objectId, QString objectType)
{
    // objectType is free text and is encoded so it stays one form value; the ids are plain digits.
    const QString body = QStringLiteral("p=") + number(projectId) + QStringLiteral("&o=") +
            number(objectId) + QStringLiteral("&ot=") + encoded(objectType) +
            QStringLiteral("&atype=") + number(83);
    return send(write("POST", QStringLiteral("api/rest/Log"), formContentType, body.toUtf8()));
}

RestResponse RestClient::uploadDocument(QString partName, QString filePath, QByteArray *sha1,
                                        const QString &fileName)
{
    // The QFile stays open until uploadDocumentFrom returns, so the descriptor it lends is valid
    // for the whole transfer, resends included.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw IOException(QStringLiteral("Could not read file to upload"));
    // Read straight into libcurl's buffer from the descriptor opened here,
    // not through a second open and a stream's own buffer. The part's name
    // and filename travel as Latin-1, the service's encoding for them.
    return uploadDocumentFrom(partName, file.handle(), file.size(),
                              fileName.isEmpty() ? QFileInfo(filePath).fileName() : fileName, sha1);
}

// A negative fd throws before anything is sent, as does a part whose data callbacks libcurl
// refuses.
RestResponse RestClient::uploadDocumentFrom(QString partName, int fd, qint64 size, QString fileName,
                                            QByteArray *sha1)
{
    Request request = read(QStringLiteral("api/servlet.gupld"));
    request.method = "POST";
    // An "Expect:" header with no value stops libcurl from adding "Expect: 100-continue", so the
    // body goes out without waiting for an interim answer.
    request.headers << QByteArray("Expect:");
    request.answer = Answer::TextNoTokenCheck;

    if (sha1)
        sha1->clear();
    // Only a hash that will be recorded is taken: the digest costs a pass
    // over every byte.
    std::optional<Sha1Digest> digest;
    // libcurl holds a pointer to this stack object through curl_mime_data_cb, so it must outlive
    // send; it does, since send returns before this function does.
    DescriptorSource source{fd, curl_off_t(size)};
    if (sha1)
        source.digest = &digest.emplace();
    std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(handle()));
    curl_mimepart *part = curl_mime_addpart(mime.get());
    const QByteArray name = partName.toLatin1();
    // toLatin1 turns each character outside Latin-1 into '?', so such a name arrives changed.
    const QByteArray latin1Name = fileName.toLatin1();
    curl_mime_name(part, name.constData());
    if (fd < 0 ||
        curl_mime_data_cb(part, curl_off_t(size), &DescriptorSource::read, &DescriptorSource::seek,
                          nullptr, &source) != CURLE_OK)
        throw IOException(QStringLiteral("Could not read file to upload"));
    curl_mime_filename(part, latin1Name.constData());
    // The part's type as a file part gets it: libcurl names the few types it
    // knows by the name's extension, and a file of any other is a stream.
    static const QStringList known{"gif", "jpg", "jpeg", "png", "svg",
                                   "txt", "htm", "html", "pdf", "xml"};
    // For example, "Report.PDF" has the suffix "pdf" and keeps libcurl's own type, while
    // "model.dwg" is sent as application/octet-stream.
    if (!known.contains(QFileInfo(fileName).suffix().toLower()))
        curl_mime_type(part, "application/octet-stream");
    // The request only borrows the mime tree; the unique_ptr still owns it and frees it when this
    // function returns.
    request.mime = mime.get();
    const RestResponse response = send(request);
    // The hash is set whatever the status, and source.result() leaves it empty unless every byte
    // was read in order.
    if (sha1)
        *sha1 = source.result();
    return response;
}

// ---------------------------------------------------------------- sign-in

RestResponse RestClient::logon()
{
    // Both fields are copied under the lock, and the body is built outside it.
    QString u, p;
    {
        QMutexLocker locker(&credentialsMutex);
        u = user;
        p = password;
    }
    // Escaping keeps a quote in a password from ending the string, so a"b is sent as a\"b.
    const QString body =
            QStringLiteral("{\"u\": \"%1\", \"p\": \"%2\"}").arg(jsonEscaped(u), jsonEscaped(p));
    Request request = write("POST", QStringLiteral("api/Logon"), "Content-Type:application/json;",
                            body.toUtf8());
    request.bearer = false;
    return send(request);
}

RestResponse RestClient::getAuthenticationInfo()
{
    Request request = read(QStringLiteral("api/v2/connect/authmethod"));
    request.bearer = false;
    return send(request);
}

RestResponse RestClient::getDiscoveryInfo(QString url)
{
    Request request;
    // The URL is used whole, as given, not passed to read as a path.
    request.url = url.toStdString();
    request.bearer = false;
    return send(request);
}

RestResponse RestClient::requestToken(QString url, QString body)
{
    Request request;
    request.url = url.toStdString();
    request.bearer = false;
    request.method = "POST";
    // Built by hand rather than through write, with the form header and the body already
    // URL-encoded by the caller.
    request.hasBody = true;
    request.body = body.toUtf8();
    request.headers << formContentType;
    return send(request);
}

RestResponse RestClient::getVersions(const QString &versionFileUrl, QString user)
{
    Request request;
    request.url = versionFileUrl.toStdString();
    // The user is encoded so characters such as & or spaces stay inside the one value.
    if (!user.isEmpty())
        request.url += "?u=" + encoded(user).toStdString();
    request.bearer = false;
    request.headers << fixedUserAgent;
    // Both limits apply only to this request.
    request.connectTimeout = versionConnectTimeoutSeconds;
    request.timeout = versionTimeoutSeconds;
    return send(request);
}
