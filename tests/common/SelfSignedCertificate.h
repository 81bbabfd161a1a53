#pragma once

#include <QString>

// Writes "cert.pem" and an unprotected "key.pem" into folder: a self-signed
// certificate for 127.0.0.1 with altName as its subjectAltName (e.g.
// "IP:127.0.0.1"). False when openssl couldn't make them.
bool makeSelfSignedCertificate(const QString &folder, const QString &altName, QString *cert,
                               QString *key);
