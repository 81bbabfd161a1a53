#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Reversible obfuscation of passwords and tokens kept in the settings file, so
// they never appear there in plain text. Not encryption: the key ships with
// the program (and may be overridden in the settings).
class CredentialObfuscator
{
public:
    enum class Compression { Auto, Always, Never };
    enum class Integrity { None, Checksum, Hash };

    explicit CredentialObfuscator(quint64 key);
    ~CredentialObfuscator();

    QString obfuscate(const QString &text);
    QByteArray obfuscateBytes(const QByteArray &data);
    QString reveal(const QString &stored);
    QByteArray revealBytes(const QByteArray &stored);

private:
    enum Flag : char { Compressed = 0x01, HasChecksum = 0x02, HasHash = 0x04 };

    void splitKey();

    quint64 key;
    QByteArray keyBytes;
    Compression compression;
    Integrity integrity;
};
