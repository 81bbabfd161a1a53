/*
 * The openssl command makes a fresh 2048-bit RSA key and a certificate for it, valid for two days,
 * and the call waits up to hangMs. Both paths are set before the run, so callers have them even
 * when it fails.
 */
#include "SelfSignedCertificate.h"
#include "Waits.h"

#include <QDir>
#include <QProcess>

bool makeSelfSignedCertificate(const QString &folder, const QString &altName, QString *cert,
                               QString *key)
{
    *cert = QDir(folder).filePath(QStringLiteral("cert.pem"));
    *key = QDir(folder).filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", *key, "-out", *cert,
                   "-days", "2", "-subj", "/CN=ovt-test", "-addext", "subjectAltName=" + altName});
    // If openssl cannot start, waitForFinished() returns false at once.
    return openssl.waitForFinished(hangMs) && openssl.exitStatus() == QProcess::NormalExit &&
            openssl.exitCode() == 0;
}
