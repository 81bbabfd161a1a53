#pragma once

#include <QByteArray>
#include <QtGlobal>

struct evp_md_ctx_st;

// SHA-1 fed piece by piece, through OpenSSL: the fastest this machine offers
// (the processor's own instructions where it has them). The one digest of
// the synch state's file hashes and of the bytes a transfer moves.
class Sha1Digest
{
public:
    Sha1Digest();
    ~Sha1Digest();
    Sha1Digest(const Sha1Digest &) = delete;
    Sha1Digest &operator=(const Sha1Digest &) = delete;

    void add(const char *data, qint64 size);
    // The 20 raw bytes of all that was added; empty when the library failed.
    // Once asked, the digest takes nothing more.
    QByteArray result();

private:
    evp_md_ctx_st *m_context = nullptr; // null once anything failed
};
