#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdint>

// AES (128, 192 and 256-bit keys) in ECB, CBC and full-block CFB. Encoding pads
// with zero bytes to whole blocks; decoding keeps every byte. Uses the
// processor's AES instructions when it has them, with identical results.
class QAESEncryption : public QObject
{
    Q_OBJECT

public:
    // Fixed underlying type: callers may pass any integer, which the rules
    // below give a meaning.
    enum KeyLength : int { KEY_128 = 0, KEY_192 = 1, KEY_256 = 2 };
    enum BlockMode : int { MODE_ECB = 0, MODE_CBC = 1, MODE_CFB = 2 };

    QAESEncryption(KeyLength keyLength, BlockMode mode);

    // Empty result on an invalid IV (anything but 16 bytes outside ECB), an
    // unknown mode or a key shorter than the key length. Pass the text with
    // std::move to let it be encrypted in place.
    QByteArray encode(QByteArray rawText, const QByteArray &key,
                      const QByteArray &iv = QByteArray());
    // Also empty when the text is not made of whole blocks.
    QByteArray decode(QByteArray rawText, const QByteArray &key,
                      const QByteArray &iv = QByteArray());

private:
    enum Direction { Encrypt, Decrypt };
    QByteArray process(QByteArray text, const QByteArray &key, const QByteArray &iv,
                       Direction direction);
    bool keyExpansion(const QByteArray &key, uint8_t *schedule) const;
    void cipherBlock(const uint8_t *schedule, uint8_t *block);
    void invCipherBlock(const uint8_t *schedule, uint8_t *block);
    static void xorBlocks(uint8_t *a, const uint8_t *b);

    void addRoundKey(const uint8_t *schedule, int round);
    void subBytes();
    void invSubBytes();
    void shiftRows();
    void invShiftRows();
    void mixColumns();
    void invMixColumns();

    void portableBlocks(uint8_t *data, int64_t blocks, const uint8_t *schedule, uint8_t *iv,
                        Direction direction);

    const int nb = 4;
    const int blockLength = 16;
    int keyLength;
    int mode;
    int nk;
    int keyBytes;
    int nr;
    uint8_t *state = nullptr; // the block a block operation is transforming
    uint8_t sbox[256];
    uint8_t invSbox[256];
    uint8_t rcon[256];
};
