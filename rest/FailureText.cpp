#include "FailureText.h"

#include "crypto/WrongDecryptionKeyException.h"
#include "crypto/ZaltCryptException.h"
#include "rest/CurlConnectionException.h"
#include "rest/CurlException.h"
#include "rest/IOException.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/RestException.h"

FailureText describeFailure(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
        return {QStringLiteral("Unknown error"), QStringLiteral("Unknown error")};
    } catch (const RestException &e) {
        const QString text = QStringLiteral("An error occured, response code: ") +
                QString::number(e.response.statusCode) + QStringLiteral(", response: ") +
                e.response.body;
        return {text, text};
    } catch (const CurlConnectionException &e) {
        return {e.message, QStringLiteral("Connection error: ") + e.message};
    } catch (const CurlException &e) {
        return {e.message, QStringLiteral("Connection set-up error: ") + e.message};
    } catch (const IOException &e) {
        return {e.message, QStringLiteral("File error: ") + e.message};
    } catch (const MultiFactorAuthenticationException &) {
        const QString text = QStringLiteral("Multi factor authentication failed");
        return {text, text};
    } catch (const ZaltCryptException &e) {
        return {e.message, e.message};
    } catch (const WrongDecryptionKeyException &) {
        const QString text = QStringLiteral("Wrong decryption key");
        return {text, text};
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        return {text, text};
    } catch (...) {
        return {QStringLiteral("Unknown error"), QStringLiteral("Unknown error")};
    }
}
