#include "settings/stringcipher.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>

#include "settings/settingslog.h"

namespace {

constexpr int kKeyBytes = 8;
constexpr int kHeaderSize = 2;
constexpr int kChecksumSize = 2;
constexpr int kHashSize = 20;
constexpr int kLengthPrefix = 4;
// zlib cannot expand data by more than about 1032:1; a length prefix claiming
// more than that is corrupt, and believing it would mean a huge allocation.
constexpr qint64 kMaxInflateRatio = 1032;

// Chained XOR: every ciphertext byte feeds the next one.
QByteArray chain(const QByteArray &plain, const QVector<char> &key)
{
    QByteArray out(plain.size(), Qt::Uninitialized);
    char previous = 0;
    for (int i = 0; i < plain.size(); ++i) {
        previous = char(plain.at(i) ^ key.at(i % kKeyBytes) ^ previous);
        out[i] = previous;
    }
    return out;
}

QByteArray unchain(const char *cypher, int size, const QVector<char> &key)
{
    QByteArray out(size, Qt::Uninitialized);
    char previous = 0;
    for (int i = 0; i < size; ++i) {
        out[i] = char(cypher[i] ^ key.at(i % kKeyBytes) ^ previous);
        previous = cypher[i];
    }
    return out;
}

bool inflate(const QByteArray &stored, QByteArray *out)
{
    if (stored.size() < kLengthPrefix)
        return false;
    const quint32 expected = qFromBigEndian<quint32>(stored.constData());
    if (expected == 0) {
        out->clear();
        return true;
    }
    if (qint64(expected) > qint64(stored.size()) * kMaxInflateRatio)
        return false;
    *out = qUncompress(stored);
    return quint32(out->size()) == expected;
}

} // namespace

StringCipher::StringCipher() = default;

StringCipher::StringCipher(quint64 key)
{
    setKey(key);
}

void StringCipher::setKey(quint64 key)
{
    m_keyParts.clear();
    for (int i = 0; i < kKeyBytes; ++i)
        m_keyParts.append(char((key >> (8 * i)) & 0xff));
}

QString StringCipher::encryptText(const QString &plaintext)
{
    return QString::fromLatin1(encryptBytes(plaintext.toUtf8()).toBase64());
}

QString StringCipher::decryptText(const QString &cyphertext)
{
    // A hand-edited config.conf easily keeps a blank, a tab or a stray CR
    // around the line; Base64 readers look past white space there, so do we.
    // Anything else that is not Base64, inside the text too, is refused.
    const auto decoded
        = QByteArray::fromBase64Encoding(cyphertext.toLatin1().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        // Not Base64 at all, so certainly not one of our lines.
        qCWarning(lcSettings) << "Invalid version or not a cyphertext.";
        m_lastError = CipherBadVersion;
        return QString();
    }
    const QByteArray plain = decryptBytes(*decoded);
    if (m_lastError != CipherOk)
        return QString();
    return QString::fromUtf8(plain);
}

QByteArray StringCipher::encryptBytes(const QByteArray &plaintext)
{
    if (m_keyParts.isEmpty()) {
        qCWarning(lcSettings) << "No key set.";
        m_lastError = CipherNoKey;
        return QByteArray();
    }

    char flags = 0;
    QByteArray payload = plaintext;
    if (m_compressionMode != CompressionNever) {
        const QByteArray compressed = qCompress(plaintext, 9);
        if (m_compressionMode == CompressionAlways || compressed.size() < plaintext.size()) {
            payload = compressed;
            flags |= FlagCompressed;
        }
    }

    QByteArray integrity;
    if (m_protectionMode == ProtectionChecksum) {
        flags |= FlagChecksum;
        const quint16 crc = checksum(payload);
        integrity.append(char(crc >> 8));
        integrity.append(char(crc & 0xff));
    } else if (m_protectionMode == ProtectionHash) {
        flags |= FlagHash;
        integrity = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    }

    QByteArray plain;
    plain.reserve(1 + integrity.size() + payload.size());
    plain.append(char(QRandomGenerator::global()->generate() & 0xff));
    plain.append(integrity);
    plain.append(payload);

    QByteArray out;
    out.reserve(kHeaderSize + plain.size());
    out.append(Version);
    out.append(flags);
    out.append(chain(plain, m_keyParts));
    m_lastError = CipherOk;
    return out;
}

QByteArray StringCipher::decryptBytes(const QByteArray &cyphertext)
{
    if (m_keyParts.isEmpty()) {
        qCWarning(lcSettings) << "No key set.";
        m_lastError = CipherNoKey;
        return QByteArray();
    }
    // Too short to hold version, flags and the random byte: not ours. The
    // outcome says so, so that a stale CipherOk never stands for this failure.
    if (cyphertext.size() < kHeaderSize + 1) {
        m_lastError = CipherBadVersion;
        return QByteArray();
    }
    if (cyphertext.at(0) != Version) {
        qCWarning(lcSettings) << "Invalid version or not a cyphertext.";
        m_lastError = CipherBadVersion;
        return QByteArray();
    }

    const char flags = cyphertext.at(1);
    QByteArray plain = unchain(cyphertext.constData() + kHeaderSize, cyphertext.size() - kHeaderSize, m_keyParts);
    plain.remove(0, 1); // the random byte

    QByteArray payload;
    if (flags & FlagChecksum) {
        if (plain.size() < kChecksumSize) {
            m_lastError = CipherIntegrityFailed;
            return QByteArray();
        }
        const quint16 stored = qFromBigEndian<quint16>(plain.constData());
        payload = plain.mid(kChecksumSize);
        if (checksum(payload) != stored) {
            m_lastError = CipherIntegrityFailed;
            return QByteArray();
        }
    } else if (flags & FlagHash) {
        if (plain.size() < kHashSize) {
            m_lastError = CipherIntegrityFailed;
            return QByteArray();
        }
        payload = plain.mid(kHashSize);
        if (QCryptographicHash::hash(payload, QCryptographicHash::Sha1) != plain.left(kHashSize)) {
            m_lastError = CipherIntegrityFailed;
            return QByteArray();
        }
    } else {
        payload = plain;
    }

    if (flags & FlagCompressed) {
        QByteArray inflated;
        if (!inflate(payload, &inflated)) {
            // Corrupt zlib data, caught here when no integrity tag was stored.
            m_lastError = CipherIntegrityFailed;
            return QByteArray();
        }
        payload = inflated;
    }
    m_lastError = CipherOk;
    return payload;
}

// Written out rather than taken from qChecksum, whose signature differs
// between Qt 5 and Qt 6: CRC-16 with the reflected polynomial 0x1021, start
// value and final inversion 0xFFFF.
quint16 StringCipher::checksum(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return quint16(~crc);
}
