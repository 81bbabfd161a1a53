// zaltbench encrypt <file> <folder for the container>
// zaltbench decrypt <container> <target file>
// The key text comes from the environment variable ZALTBENCH_KEY.

#include "bench/common/BenchLogging.h"
#include "crypto/WrongDecryptionKeyException.h"
#include "crypto/ZaltCrypt.h"
#include "crypto/ZaltCryptException.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    quietBenchLogging();

    const QStringList args = app.arguments();
    // Encrypts or decrypts one file with ZaltCrypt, taking the key from ZALTBENCH_KEY; a missing
    // key counts as a usage error, exit code 2.
    const QString key = qEnvironmentVariable("ZALTBENCH_KEY");
    if (args.size() != 4 || key.isEmpty() ||
        (args.at(1) != QLatin1String("encrypt") && args.at(1) != QLatin1String("decrypt"))) {
        std::fprintf(stderr, "usage: ZALTBENCH_KEY=... zaltbench encrypt|decrypt <in> <out>\n");
        return 2;
    }
    try {
        std::unique_ptr<QFileInfo> result;
        // encrypt gives ZaltCrypt the output folder and encrypts the input file; decrypt writes
        // the container's content to the target file.
        if (args.at(1) == QLatin1String("encrypt"))
            result.reset(ZaltCrypt(args.at(3)).encrypt(args.at(2), key));
        else
            result.reset(ZaltCrypt().decrypt(args.at(2), key, args.at(3)));
        // A null result means a file could not be opened, giving exit code 1.
        if (!result) {
            std::fprintf(stderr, "could not open a file\n");
            return 1;
        }
        std::printf("%s\n", qPrintable(result->absoluteFilePath()));
    } catch (const ZaltCryptException &e) {
        // ZaltCrypt failures exit 1 with their message; a wrong key exits 1 with "wrong key".
        std::fprintf(stderr, "%s\n", qPrintable(e.message));
        return 1;
    } catch (const WrongDecryptionKeyException &) {
        std::fprintf(stderr, "wrong key\n");
        return 1;
    }
    return 0;
}
