#pragma once

#include "HttpServerGlobal.h"

#include <QString>

class QTemporaryFile;

// A file uploaded in a multipart form. The file belongs to the request that
// parsed it; this record only borrows it.
class HTTPSERVER_EXPORT FormFile
{
public:
    FormFile();
    FormFile(QTemporaryFile *file, const QString &fileName);
    FormFile(const FormFile &other);
    FormFile(FormFile &&other) noexcept;
    FormFile &operator=(const FormFile &other);
    FormFile &operator=(FormFile &&other) noexcept;
    ~FormFile();

    QTemporaryFile *file = nullptr;
    QString fileName;
};
