#include "crypto/Sha1Digest.h"

#include <openssl/evp.h>

namespace {

// Fetched once: a digest named on every start is looked up again each time,
// under the provider store's lock that every hashing thread shares.
const EVP_MD *sha1Method()
{
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    static const EVP_MD *const method = [] {
        const EVP_MD *fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        return fetched ? fetched : EVP_sha1();
    }();
    return method;
#else
    return EVP_sha1();
#endif
}

} // namespace

Sha1Digest::Sha1Digest() : m_context(EVP_MD_CTX_new())
{
    if (m_context && EVP_DigestInit_ex(m_context, sha1Method(), nullptr) != 1) {
        EVP_MD_CTX_free(m_context);
        m_context = nullptr;
    }
}

Sha1Digest::~Sha1Digest()
{
    EVP_MD_CTX_free(m_context);
}

void Sha1Digest::add(const char *data, qint64 size)
{
    if (m_context && size > 0 && EVP_DigestUpdate(m_context, data, size_t(size)) != 1) {
        EVP_MD_CTX_free(m_context);
        m_context = nullptr;
    }
}

QByteArray Sha1Digest::result()
{
    if (!m_context)
        return QByteArray();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = EVP_DigestFinal_ex(m_context, digest, &length) == 1;
    EVP_MD_CTX_free(m_context);
    m_context = nullptr;
    return done ? QByteArray(reinterpret_cast<const char *>(digest), int(length)) : QByteArray();
}
