/*
 * Sorts a caught exception into one CaughtFailure kind and wraps it in a Caught, which holds the
 * std::exception plus a pointer typed as its kind's caughtAs type. tellCaughtFailure rethrows the
 * exception_ptr inside a catch ladder and calls told from within the matching handler, so the
 * exception is still current while told runs. answerKind splits a RestException by its response.
 */
#include "rest/CaughtFailure.h"

#include "crypto/WrongDecryptionKeyException.h"
#include "crypto/ZaltCryptException.h"
#include "rest/CurlConnectionException.h"
#include "rest/CurlException.h"
#include "rest/FailureText.h"
#include "rest/IOException.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/RestException.h"
#include "rest/UnreadableAnswerException.h"

#include <stdexcept>

namespace {

// From here on the service failed on its side.
constexpr int firstServerError = 500;

CaughtFailure answerKind(const RestResponse &response)
{
    // The lost session is tested before the status, so a 401 is SessionLost rather than Refused.
    // With 503 the result is ServerError, and with 404 it is Refused.
    if (losesSession(response))
        return CaughtFailure::SessionLost;
    return response.statusCode >= firstServerError ? CaughtFailure::ServerError
                                                   : CaughtFailure::Refused;
}

} // namespace

// Each constructor sets only the pointer of its own type, and the others stay null.
Caught::Caught(CaughtFailure kind, const CurlException &e) : kind(kind), exception(e), setup(&e) { }

Caught::Caught(CaughtFailure kind, const CurlConnectionException &e)
    : kind(kind), exception(e), connection(&e)
{ }

Caught::Caught(CaughtFailure kind, const RestException &e)
    : kind(kind), exception(e), answer(&e) { }

Caught::Caught(CaughtFailure kind, const IOException &e) : kind(kind), exception(e), file(&e) { }

Caught::Caught(CaughtFailure kind, const ZaltCryptException &e)
    : kind(kind), exception(e), container(&e)
{ }

void tellCaughtFailure(std::exception_ptr failure, const std::function<void(const Caught &)> &told)
{
    // Static, so the reference a Caught holds to it outlives the call.
    static const std::runtime_error unknown("Unknown exception");
    if (!failure) {
        told({CaughtFailure::Unknown, unknown});
        return;
    }
    // An exception goes to the first handler its type matches, so a narrower class kept below its
    // base would be told as the base's kind.
    try {
        std::rethrow_exception(failure);
    } catch (const CurlConnectionException &e) {
        told({e.cancelled ? CaughtFailure::Canceled : CaughtFailure::Connection, e});
    } catch (const CurlException &e) {
        told({CaughtFailure::Setup, e});
    } catch (const MultiFactorAuthenticationException &e) {
        told({CaughtFailure::MultiFactor, e});
    } catch (const UnreadableAnswerException &e) {
        told({CaughtFailure::Unreadable, e});
    } catch (const RestException &e) {
        // Passing e as a RestException sets Caught::answer, which answer-reading lines
        // dereference.
        told({answerKind(e.response), e});
    } catch (const IOException &e) {
        told({CaughtFailure::File, e});
    } catch (const ZaltCryptException &e) {
        told({CaughtFailure::Encryption, e});
    } catch (const WrongDecryptionKeyException &e) {
        told({CaughtFailure::WrongKey, e});
    } catch (const std::exception &e) {
        told({CaughtFailure::Other, e});
    } catch (...) {
        told({CaughtFailure::Unknown, unknown});
    }
}
