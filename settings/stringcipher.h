#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// StringCipher keeps the two passwords of config.conf out of plain sight. It is
// a small versioned symmetric cipher: an optional zlib stage, an optional
// CRC-16 or SHA-1 integrity tag, one random byte so that equal texts give
// different lines, and a chained XOR with a 64-bit key built into the station.
// It hides the passwords from a casual reader of the file; it is not meant to
// withstand anyone who has the program.
//
// Byte layout: version (3), flags, then the chained bytes of random byte,
// integrity bytes and payload. Every failure yields an empty result and sets
// lastError(); nothing throws.
class StringCipher
{
public:
    enum CompressionMode {
        CompressionAuto, // compress only when that makes the data shorter
        CompressionAlways,
        CompressionNever
    };

    enum IntegrityProtectionMode {
        ProtectionNone,
        ProtectionChecksum, // CRC-16 (ISO 3309)
        ProtectionHash // SHA-1
    };

    enum Error { CipherOk, CipherNoKey, CipherBadVersion, CipherIntegrityFailed };

    enum Flag : char { FlagCompressed = 0x01, FlagChecksum = 0x02, FlagHash = 0x04 };

    static constexpr char Version = 3;

    StringCipher();
    explicit StringCipher(quint64 key);

    void setKey(quint64 key);

    CompressionMode compressionMode() const { return m_compressionMode; }
    void setCompressionMode(CompressionMode mode) { m_compressionMode = mode; }
    IntegrityProtectionMode integrityProtectionMode() const { return m_protectionMode; }
    void setIntegrityProtectionMode(IntegrityProtectionMode mode) { m_protectionMode = mode; }
    Error lastError() const { return m_lastError; }

    QString encryptText(const QString &plaintext);
    // White space around the Base64 text is ignored; any other character
    // that is not Base64 makes it fail.
    QString decryptText(const QString &cyphertext);
    QByteArray encryptBytes(const QByteArray &plaintext);
    QByteArray decryptBytes(const QByteArray &cyphertext);

    // The CRC-16 the checksum mode stores (X.25 frame check sequence).
    static quint16 checksum(const QByteArray &data);

private:
    QVector<char> m_keyParts;
    CompressionMode m_compressionMode = CompressionAuto;
    IntegrityProtectionMode m_protectionMode = ProtectionChecksum;
    Error m_lastError = CipherOk;
};
