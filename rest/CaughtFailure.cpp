#include "rest/CaughtFailure.h"

#include "crypto/ZaltCryptException.h"
#include "rest/CurlConnectionException.h"
#include "rest/CurlException.h"
#include "rest/FailureText.h"
#include "rest/IOException.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/RestException.h"
#include "rest/UnreadableAnswerException.h"

#include <stdexcept>

void tellCaughtFailure(
        std::exception_ptr failure,
        const std::function<void(CaughtFailure kind, const std::exception &caught)> &told)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CurlConnectionException &e) {
        told(e.cancelled ? CaughtFailure::Canceled : CaughtFailure::Connection, e);
    } catch (const CurlException &e) {
        told(CaughtFailure::Setup, e);
    } catch (const MultiFactorAuthenticationException &e) {
        told(CaughtFailure::MultiFactor, e);
    } catch (const UnreadableAnswerException &e) {
        told(CaughtFailure::Unreadable, e);
    } catch (const RestException &e) {
        told(losesSession(e.response) ? CaughtFailure::SessionLost : CaughtFailure::Refused, e);
    } catch (const IOException &e) {
        told(CaughtFailure::File, e);
    } catch (const ZaltCryptException &e) {
        told(CaughtFailure::Encryption, e);
    } catch (const std::exception &e) {
        told(CaughtFailure::Other, e);
    } catch (...) {
        static const std::runtime_error unknown("Unknown exception");
        told(CaughtFailure::Other, unknown);
    }
}
