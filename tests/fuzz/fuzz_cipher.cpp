// Fuzz target: the password cipher of config.conf. Deciphers arbitrary bytes
// and arbitrary text (a hand-edited or damaged file), and checks that what
// it enciphers itself comes back unchanged and that a damaged line with an
// integrity tag is refused rather than read as a wrong password.
//
// Input: the first byte picks the modes (bits 0-1 compression, bits 2-3
// integrity, bit 4 a key from the next eight bytes instead of the settings
// key, bit 5 no key at all); the rest is the data.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "fuzzsupport.h"
#include "settings/configfile.h"
#include "settings/stringcipher.h"

namespace {

StringCipher::CompressionMode compressionOf(uchar mode)
{
    switch (mode & 0x03) {
    case 1:
        return StringCipher::CompressionAlways;
    case 2:
        return StringCipher::CompressionNever;
    default:
        return StringCipher::CompressionAuto;
    }
}

StringCipher::IntegrityProtectionMode protectionOf(uchar mode)
{
    switch ((mode >> 2) & 0x03) {
    case 0:
        return StringCipher::ProtectionNone;
    case 2:
        return StringCipher::ProtectionHash;
    default:
        return StringCipher::ProtectionChecksum;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1)
        return 0;
    const uchar mode = bytes[0];
    QByteArray data(reinterpret_cast<const char *>(bytes + 1), int(size - 1));

    const bool noKey = mode & 0x20;
    quint64 key = kSettingsKey;
    if ((mode & 0x10) && data.size() >= 8) {
        key = 0;
        for (int i = 0; i < 8; ++i)
            key = (key << 8) | uchar(data.at(i));
        data.remove(0, 8);
    }
    StringCipher cipher;
    if (!noKey)
        cipher.setKey(key);
    cipher.setCompressionMode(compressionOf(mode));
    cipher.setIntegrityProtectionMode(protectionOf(mode));

    // Arbitrary cyphertext: a failure is always an empty result.
    const QByteArray plain = cipher.decryptBytes(data);
    fuzzCheck(cipher.lastError() != StringCipher::CipherOk || !noKey, "no key never deciphers");
    fuzzCheck(cipher.lastError() == StringCipher::CipherOk || plain.isEmpty(), "a failed decryption yields nothing");
    const QString text = cipher.decryptText(QString::fromLatin1(data));
    fuzzCheck(cipher.lastError() == StringCipher::CipherOk || text.isEmpty(),
              "a failed text decryption yields nothing");

    // What the cipher writes, it reads back.
    const QByteArray sealed = cipher.encryptBytes(data);
    const QByteArray opened = cipher.decryptBytes(sealed);
    if (noKey) {
        fuzzCheck(sealed.isEmpty() && cipher.lastError() == StringCipher::CipherNoKey, "no key enciphers nothing");
        return 0;
    }
    fuzzCheck(cipher.lastError() == StringCipher::CipherOk, "own cyphertext deciphers");
    fuzzCheck(opened == data, "bytes survive the round trip");

    const QString original = QString::fromUtf8(data);
    fuzzCheck(cipher.decryptText(cipher.encryptText(original)) == original, "text survives the round trip");
    fuzzCheck(cipher.lastError() == StringCipher::CipherOk, "own text deciphers");

    // One flipped bit after the header: with an integrity tag, refused.
    if (cipher.integrityProtectionMode() != StringCipher::ProtectionNone && sealed.size() > 2) {
        QByteArray damaged = sealed;
        const int at = 2 + int(uint(mode) * 31u + uint(size)) % (damaged.size() - 2);
        damaged[at] = char(damaged.at(at) ^ (1 << (size % 8)));
        const QByteArray read = cipher.decryptBytes(damaged);
        fuzzCheck(cipher.lastError() == StringCipher::CipherIntegrityFailed && read.isEmpty(),
                  "a damaged tagged cyphertext is refused");
    }
    return 0;
}
