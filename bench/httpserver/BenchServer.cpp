#include "httpserver/HttpRequest.h"
#include "httpserver/HttpRequestHandler.h"
#include "httpserver/HttpRequestRouter.h"
#include "httpserver/HttpResponse.h"
#include "httpserver/HttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryFile>

#include <cstdio>

// Serves GET /small (the body file given on the command line) and takes
// multipart uploads on POST /upload, answering with the stored size. Given a
// folder, each upload's file stays there as "upload.bin", renamed from the
// server's temporary file as nginx's WebDAV PUT renames its body; the
// temporary files go where TMPDIR says.
class BenchHandler : public HttpRequestHandler
{
public:
    BenchHandler(const QByteArray &small, const QString &keepIn) : small(small)
    {
        router.addRoute("GET", "^/small$",
                        [this](const QRegularExpressionMatch &, HttpRequest *, HttpResponse *r) {
                            r->setStatus(HttpStatus::Ok, this->small, plainText, true);
                        });
        router.addRoute(
                "POST", "^/upload$",
                [keepIn](const QRegularExpressionMatch &, HttpRequest *q, HttpResponse *r) {
                    const FormFile file = q->formFile("file");
                    const qint64 size = file.file ? file.file->size() : -1;
                    if (file.file && !keepIn.isEmpty()) {
                        const QString kept = QDir(keepIn).filePath("upload.bin");
                        QFile::remove(kept);
                        file.file->setAutoRemove(false);
                        if (!file.file->rename(kept)) {
                            file.file->setAutoRemove(true);
                            r->setError(HttpStatus::InternalServerError, "Not kept", false, true);
                            return;
                        }
                    }
                    r->setStatus(HttpStatus::Ok, QByteArray::number(size), "text/plain", true);
                });
    }

    void handle(HttpRequest *request, HttpResponse *response) override
    {
        if (!router.route(request, response))
            response->setError(HttpStatus::NotFound, "Not found", false, true);
    }

private:
    QByteArray small;
    // Made once, as a server's configuration is, not per answer.
    const QString plainText = QStringLiteral("text/plain");
    HttpRequestRouter router;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT SMALL_BODY_FILE [UPLOAD_FOLDER]\n", argv[0]);
        return 2;
    }
    QFile bodyFile(QString::fromLocal8Bit(argv[2]));
    if (!bodyFile.open(QIODevice::ReadOnly))
        return 2;

    HttpServerConfig config;
    config.host = QHostAddress(QHostAddress::LocalHost);
    config.port = quint16(QByteArray(argv[1]).toUInt());
    config.maxConnections = 1000;
    config.maxMultipartSize = 512 * 1024 * 1024;
    config.requestTimeout = 300;
    config.keepAliveTimeout = 60;
    BenchHandler handler(bodyFile.readAll(),
                         argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    HttpServer server(config, &handler);
    if (!server.listen())
        return 1;
    std::printf("listening on %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
