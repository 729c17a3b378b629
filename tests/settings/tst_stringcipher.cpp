/*
 * Tests the enciphered-line format of StringCipher: a version byte 3 and a flags byte, then the
 * XOR chain of a random byte, an optional integrity tag and the payload, base64-encoded as text.
 * The helpers in the anonymous namespace build and take apart that layout with their own copy of
 * the chaining formula, so the tests check exact bytes rather than round trips alone. Data-driven
 * slots cover each compression and integrity mode pair, hand-built lines, failure codes and their
 * warnings, blanks around a line, single-bit flips, a missing key and random input. Each slot
 * builds its own cipher and reads lastError() right after the call it checks.
 */
#include <QCryptographicHash>
#include <QSet>
#include <QtEndian>
#include <QtTest>

#include "settings/configfile.h"
#include "settings/stringcipher.h"

// The cipher's byte format is pinned here independently of the class: the
// test chains and unchains with its own copy of the formula, so an encryption
// that merely round-trips with a wrong layout would still fail.
namespace {

constexpr quint64 kTestKey = 0x0807060504030201ULL; // key bytes 01 02 ... 08

// Splits the key low byte first: byte i holds bits 8i to 8i+7, and char() keeps only those low 8
// bits of each shift. For kTestKey this gives 01 02 ... 08 in that order.
QByteArray keyBytes(quint64 key)
{
    QByteArray bytes;
    for (int i = 0; i < 8; ++i)
        bytes.append(char(key >> (8 * i)));
    return bytes;
}

// Each output byte is the plain byte XOR the key byte (cycling every 8) XOR the previous output
// byte, which starts at 0. A change to one plain byte therefore alters every output byte after it.
QByteArray chainByHand(const QByteArray &plain, quint64 key)
{
    const QByteArray k = keyBytes(key);
    QByteArray out;
    char previous = 0;
    for (int i = 0; i < plain.size(); ++i) {
        previous = char(plain[i] ^ k[i % 8] ^ previous);
        out.append(previous);
    }
    return out;
}

// Inverts the chain by XORing with the previous cipher byte, not the previous plain byte. So
// `previous` is updated only after the append, and it holds cypher[i].
QByteArray unchainByHand(const QByteArray &cypher, quint64 key)
{
    const QByteArray k = keyBytes(key);
    QByteArray out;
    char previous = 0;
    for (int i = 0; i < cypher.size(); ++i) {
        out.append(char(cypher[i] ^ k[i % 8] ^ previous));
        previous = cypher[i];
    }
    return out;
}

QByteArray crcBigEndian(const QByteArray &data)
{
    // The two tag bytes are stored high byte first, so a checksum of 0x906E becomes the bytes 90
    // 6E.
    const quint16 crc = StringCipher::checksum(data);
    return QByteArray(1, char(crc >> 8)) + char(crc & 0xff);
}

// version, flags, chained(random byte + integrity + payload)
QByteArray buildByHand(char flags, char randomByte, const QByteArray &integrity, const QByteArray &payload, quint64 key)
{
    // The version and flags bytes stay outside the chain. The random byte is chained first, at
    // offset 2 and key index 0, with the tag after it and then the payload.
    return QByteArray(1, 3) + flags + chainByHand(randomByte + integrity + payload, key);
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Mixes accented Latin letters, a symbol outside Latin-1, CJK, a character outside the BMP (a
// surrogate pair in QString, four bytes in UTF-8), quotes and a backslash followed by n, so that
// the UTF-8 round trip is exercised.
const QString kUnicodeText = QStringLiteral("Senha çãé € 日本 🍕 \"x\":y\\n");

} // namespace

// These declarations let QTest::addColumn and QFETCH carry the cipher's enums.
Q_DECLARE_METATYPE(StringCipher::CompressionMode)
Q_DECLARE_METATYPE(StringCipher::IntegrityProtectionMode)
Q_DECLARE_METATYPE(StringCipher::Error)

class TestStringCipher : public QObject
{
    Q_OBJECT

private slots:
    void checksumCheckValue();
    void emptyTextLayout();
    void encryptLayout_data();
    void encryptLayout();
    void decryptHandBuilt_data();
    void decryptHandBuilt();
    void knownAnswer();
    void equalTextsGiveDifferentLines();
    void blanksAroundTheLine_data();
    void blanksAroundTheLine();
    void failures_data();
    void failures();
    void everyFlippedBitIsCaught_data();
    void everyFlippedBitIsCaught();
    void withoutKey();
    void garbageNeverCrashes();
};

void TestStringCipher::checksumCheckValue()
{
    // "123456789" is the customary check input for a CRC parameter set.
    QCOMPARE(StringCipher::checksum("123456789"), quint16(0x906E));
    // Complemented initial value: nothing in, nothing accumulated.
    QCOMPARE(StringCipher::checksum(QByteArray()), quint16(0x0000));
}

void TestStringCipher::emptyTextLayout()
{
    // The empty text needs 2 header bytes, 1 random byte and a 2-byte checksum, so 5 bytes in all.
    // Base64 of 5 bytes takes ceil(5/3)*4 = 8 characters.
    StringCipher cipher(kTestKey);
    const QString line = cipher.encryptText(QString());
    QCOMPARE(line.size(), 8);

    const QByteArray bytes = QByteArray::fromBase64(line.toLatin1());
    QCOMPARE(bytes.size(), 5);
    QCOMPARE(bytes.at(0), char(3));
    QCOMPARE(bytes.at(1), char(0x02)); // compressing empty data would make it longer
    // mid(2) drops the header and mid(1) drops the random byte. What is left is the checksum of
    // empty data, which checksumCheckValue pins at zero.
    QCOMPARE(unchainByHand(bytes.mid(2), kTestKey).mid(1), QByteArray(2, '\0'));

    QCOMPARE(cipher.decryptText(line), QString());
    QCOMPARE(cipher.lastError(), StringCipher::CipherOk);
}

void TestStringCipher::encryptLayout_data()
{
    QTest::addColumn<StringCipher::CompressionMode>("compression");
    QTest::addColumn<StringCipher::IntegrityProtectionMode>("integrity");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("compressed");

    // 40 copies of a 16-character phrase make 640 highly repetitive bytes, which zlib shortens, so
    // Auto must compress them.
    const QString longText = QStringLiteral("pizza calabresa ").repeated(40);
    const struct
    {
        const char *name;
        StringCipher::CompressionMode mode;
    } compressions[] = {{"auto", StringCipher::CompressionAuto},
                        {"always", StringCipher::CompressionAlways},
                        {"never", StringCipher::CompressionNever}};
    const struct
    {
        const char *name;
        StringCipher::IntegrityProtectionMode mode;
    } integrities[] = {{"none", StringCipher::ProtectionNone},
                       {"crc", StringCipher::ProtectionChecksum},
                       {"sha1", StringCipher::ProtectionHash}};

    // 3 compression modes by 3 integrity modes by 2 texts gives 18 rows. Always compresses even
    // the short text, Never compresses neither, and Auto compresses only the long one.
    for (const auto &c : compressions) {
        for (const auto &i : integrities) {
            // Auto compresses only what gets shorter: the short text stays plain.
            QTest::addRow("%s/%s/short unicode", c.name, i.name)
                << c.mode << i.mode << kUnicodeText << (c.mode == StringCipher::CompressionAlways);
            QTest::addRow("%s/%s/long repetitive", c.name, i.name)
                << c.mode << i.mode << longText << (c.mode != StringCipher::CompressionNever);
        }
    }
}

void TestStringCipher::encryptLayout()
{
    QFETCH(StringCipher::CompressionMode, compression);
    QFETCH(StringCipher::IntegrityProtectionMode, integrity);
    QFETCH(QString, text);
    QFETCH(bool, compressed);

    StringCipher cipher(kTestKey);
    cipher.setCompressionMode(compression);
    cipher.setIntegrityProtectionMode(integrity);
    const QString line = cipher.encryptText(text);
    QCOMPARE(cipher.lastError(), StringCipher::CipherOk);

    const QByteArray bytes = QByteArray::fromBase64(line.toLatin1());
    QCOMPARE(bytes.at(0), char(3));
    // The tag sits before the payload in the chain, so it is read from the front and cut off with
    // mid(tagSize).
    const QByteArray payloadAndTag = unchainByHand(bytes.mid(2), kTestKey).mid(1);
    const QByteArray utf8 = text.toUtf8();

    // Flag bits: 0x01 means compressed, 0x02 a 2-byte checksum tag, 0x04 a 20-byte SHA-1 digest.
    char expectedFlags = compressed ? 0x01 : 0;
    int tagSize = 0;
    if (integrity == StringCipher::ProtectionChecksum) {
        expectedFlags |= 0x02;
        tagSize = 2;
    } else if (integrity == StringCipher::ProtectionHash) {
        expectedFlags |= 0x04;
        tagSize = 20;
    }
    QCOMPARE(bytes.at(1), expectedFlags);

    const QByteArray payload = payloadAndTag.mid(tagSize);
    if (compressed) {
        // qCompress puts the uncompressed length first as a big-endian quint32. The whole payload
        // matching qCompress at level 9 pins the cipher's level too.
        QCOMPARE(qFromBigEndian<quint32>(payload.constData()), quint32(utf8.size()));
        QCOMPARE(payload, qCompress(utf8, 9));
    } else {
        QCOMPARE(payload, utf8);
    }
    // Both tags are computed over the stored payload, that is the compressed bytes when
    // compressed, not over the UTF-8 text.
    if (integrity == StringCipher::ProtectionChecksum)
        QCOMPARE(payloadAndTag.left(2), crcBigEndian(payload));
    else if (integrity == StringCipher::ProtectionHash)
        QCOMPARE(payloadAndTag.left(20), QCryptographicHash::hash(payload, QCryptographicHash::Sha1));

    // Any cipher with the key reads it back, whatever its own modes.
    StringCipher reader(kTestKey);
    QCOMPARE(reader.decryptText(line), text);
    QCOMPARE(reader.lastError(), StringCipher::CipherOk);
}

void TestStringCipher::decryptHandBuilt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QByteArray word = QStringLiteral("segredo-ção").toUtf8();
    const QByteArray longText = QByteArray("margherita ").repeated(30);
    const QByteArray packed = qCompress(longText, 9);

    // The random bytes vary from row to row (A5, 00, FF, 11, 42), which shows that decryption
    // drops that byte whatever its value.
    QTest::newRow("crc") << buildByHand(0x02, char(0xA5), crcBigEndian(word), word, kSettingsKey)
                         << QString::fromUtf8(word);
    QTest::newRow("sha1") << buildByHand(0x04, 0x00, QCryptographicHash::hash(word, QCryptographicHash::Sha1), word,
                                         kSettingsKey)
                          << QString::fromUtf8(word);
    QTest::newRow("none") << buildByHand(0x00, char(0xFF), QByteArray(), word, kSettingsKey) << QString::fromUtf8(word);
    // Flags 0x03 mean compressed plus checksum. The checksum covers the packed bytes, while the
    // expected text is the unpacked one.
    QTest::newRow("compressed crc") << buildByHand(0x03, 0x11, crcBigEndian(packed), packed, kSettingsKey)
                                    << QString::fromLatin1(longText);
    // Both tags flagged: only the checksum is verified, and it comes first.
    QTest::newRow("crc and sha1 flags") << buildByHand(0x06, 0x42, crcBigEndian(word), word, kSettingsKey)
                                        << QString::fromUtf8(word);
}

void TestStringCipher::decryptHandBuilt()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    StringCipher cipher(kSettingsKey);
    QCOMPARE(cipher.decryptText(base64(bytes)), text);
    QCOMPARE(cipher.lastError(), StringCipher::CipherOk);
}

void TestStringCipher::knownAnswer()
{
    // Key bytes 01..08, no tag, random byte 0, "abc":
    // c0 = 00^01 = 01, c1 = 61^02^01 = 62, c2 = 62^03^62 = 03, c3 = 63^04^03 = 64.
    const QByteArray bytes = QByteArray::fromHex("030001620364");
    StringCipher cipher(kTestKey);
    // No flag is set, so decryptBytes only unchains and strips the header and the random byte,
    // with no base64 step.
    QCOMPARE(cipher.decryptBytes(bytes), QByteArray("abc"));

    cipher.setIntegrityProtectionMode(StringCipher::ProtectionNone);
    cipher.setCompressionMode(StringCipher::CompressionNever);
    // Both modes are switched off so that the output has no tag and no compression, which differs
    // from the default that emptyTextLayout shows carrying a checksum.
    const QByteArray encrypted = cipher.encryptBytes("abc");
    // Only the random byte may differ; it feeds the rest through the chain.
    const char r = encrypted.at(2) ^ 0x01;
    QCOMPARE(encrypted, buildByHand(0x00, r, QByteArray(), "abc", kTestKey));
}

void TestStringCipher::equalTextsGiveDifferentLines()
{
    StringCipher cipher(kSettingsKey);
    QSet<QString> lines;
    // Eight lines collide only if eight random bytes are equal: 1 in 256^7.
    for (int i = 0; i < 8; ++i) {
        const QString line = cipher.encryptText(kUnicodeText);
        QCOMPARE(cipher.decryptText(line), kUnicodeText);
        lines.insert(line);
    }
    // More than one distinct line is enough to show that the random byte varies. Asking for all 8
    // to differ could fail by chance.
    QVERIFY(lines.size() > 1);
}

// A config.conf edited by hand: the editor left white space around the
// enciphered line. It still deciphers, with the outcome of a clean line.
void TestStringCipher::blanksAroundTheLine_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("trailing space") << QString() << QStringLiteral(" ");
    QTest::newRow("trailing tab") << QString() << QStringLiteral("\t");
    QTest::newRow("leading space") << QStringLiteral(" ") << QString();
    QTest::newRow("leading tab, trailing spaces") << QStringLiteral("\t") << QStringLiteral("   ");
    // A CRLF file read by a reader that only strips the LF.
    QTest::newRow("trailing CR") << QString() << QStringLiteral("\r");
    QTest::newRow("trailing CRLF") << QString() << QStringLiteral("\r\n");
    QTest::newRow("space before CR") << QString() << QStringLiteral(" \r");
}

void TestStringCipher::blanksAroundTheLine()
{
    QFETCH(QString, before);
    QFETCH(QString, after);

    StringCipher cipher(kSettingsKey);
    // The empty text is included because its 8-character line is the shortest one, so trimming
    // must not harm it.
    for (const QString &text : {kUnicodeText, QString()}) {
        const QString line = cipher.encryptText(text);
        QCOMPARE(cipher.decryptText(before + line + after), text);
        QCOMPARE(cipher.lastError(), StringCipher::CipherOk);
    }
}

void TestStringCipher::failures_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<StringCipher::Error>("error");
    QTest::addColumn<bool>("warns"); // "Invalid version or not a cyphertext."

    StringCipher cipher(kSettingsKey);
    const QByteArray good = QByteArray::fromBase64(cipher.encryptText(kUnicodeText).toLatin1());

    QByteArray flipped = good;
    // Flips bit 4 of a byte in the middle. The default checksum tag has to notice it.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x10);
    QByteArray wrongVersion = good;
    wrongVersion[0] = 2;

    // The key differs only in its lowest bit, so unchaining flips bit 0 at stream positions 0, 8,
    // 16 and so on. Position 0 is the random byte, but the later positions fall in the tag or the
    // payload.
    StringCipher other(kSettingsKey ^ 1);
    const QString otherKey = other.encryptText(kUnicodeText);

    // A big-endian length header claiming 0x7fffffff bytes, followed by 16 junk bytes. In the bomb
    // row the checksum matches, so the length claim alone must cause the failure.
    const QByteArray hugeClaim = QByteArray::fromHex("7fffffff") + QByteArray(16, 'x');
    // The hash flag is set but only 10 tag bytes follow, half of a SHA-1 digest.
    const QByteArray shortHash = buildByHand(0x04, 0, QByteArray(10, 'h'), QByteArray(), kSettingsKey);
    const QByteArray badZlib
        = buildByHand(0x01, 0, QByteArray(), QByteArray::fromHex("0000000adeadbeef"), kSettingsKey);
    const QByteArray bomb = buildByHand(0x03, 0, crcBigEndian(hugeClaim), hugeClaim, kSettingsKey);
    // Two payload bytes, shorter than the 4-byte length header of a compressed payload.
    const QByteArray shortZlib = buildByHand(0x01, 0, QByteArray(), "ab", kSettingsKey);

    const auto integrityFailed = StringCipher::CipherIntegrityFailed;
    const auto badVersion = StringCipher::CipherBadVersion;
    QTest::newRow("flipped bit") << base64(flipped) << integrityFailed << false;
    QTest::newRow("wrong version") << base64(wrongVersion) << badVersion << true;
    QTest::newRow("plain text") << QStringLiteral("hunter2") << badVersion << true;
    QTest::newRow("other key") << otherKey << integrityFailed << false;
    QTest::newRow("bad base64") << QStringLiteral("Aw*&^%$#") << badVersion << true;
    // White space is only looked past around the line, never inside it.
    const QString goodLine = base64(good);
    QTest::newRow("space inside") << goodLine.left(4) + ' ' + goodLine.mid(4) << badVersion << true;
    QTest::newRow("garbage after a blank") << goodLine + " x" << badVersion << true;
    QTest::newRow("blanks only") << QStringLiteral(" \t ") << badVersion << false;
    // Too short to be a ciphertext: reported, though without a warning.
    QTest::newRow("empty") << QString() << badVersion << false;
    QTest::newRow("header only") << base64(good.left(2)) << badVersion << false;
    // Header, random byte and one tag byte: this is read as a ciphertext and then fails its check,
    // unlike the 2-byte header alone.
    QTest::newRow("truncated in tag") << base64(good.left(4)) << integrityFailed << false;
    QTest::newRow("truncated payload") << base64(good.chopped(1)) << integrityFailed << false;
    QTest::newRow("short sha1 tag") << base64(shortHash) << integrityFailed << false;
    QTest::newRow("corrupt zlib, no tag") << base64(badZlib) << integrityFailed << false;
    QTest::newRow("zlib length beyond any ratio") << base64(bomb) << integrityFailed << false;
    QTest::newRow("compressed flag, short payload") << base64(shortZlib) << integrityFailed << false;
}

void TestStringCipher::failures()
{
    QFETCH(QString, line);
    QFETCH(StringCipher::Error, error);
    QFETCH(bool, warns);

    StringCipher cipher(kSettingsKey);
    // A success first, so a failure that leaves the outcome alone shows up.
    QCOMPARE(cipher.decryptText(cipher.encryptText(QStringLiteral("ok"))), QStringLiteral("ok"));
    QCOMPARE(cipher.lastError(), StringCipher::CipherOk);

    // With warns set, the warning is required: an ignoreMessage whose message never arrives fails
    // the test.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    // Every failure must give an empty string, whatever the error code.
    QCOMPARE(cipher.decryptText(line), QString());
    QCOMPARE(cipher.lastError(), error);
}

void TestStringCipher::everyFlippedBitIsCaught_data()
{
    QTest::addColumn<StringCipher::IntegrityProtectionMode>("integrity");
    QTest::addColumn<QString>("text");
    QTest::newRow("crc") << StringCipher::ProtectionChecksum << kUnicodeText;
    QTest::newRow("crc compressed") << StringCipher::ProtectionChecksum << QStringLiteral("abcd").repeated(50);
    QTest::newRow("sha1") << StringCipher::ProtectionHash << kUnicodeText;
}

void TestStringCipher::everyFlippedBitIsCaught()
{
    QFETCH(StringCipher::IntegrityProtectionMode, integrity);
    QFETCH(QString, text);

    StringCipher cipher(kSettingsKey);
    cipher.setIntegrityProtectionMode(integrity);
    const QByteArray good = QByteArray::fromBase64(cipher.encryptText(text).toLatin1());
    // Starts at byte 2 because only the chained part is covered by the tag. Flipping a header byte
    // changes the version or flags instead. Each bit is flipped once, giving 8 times (size - 2)
    // decryptions.
    for (int byte = 2; byte < good.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray bad = good;
            bad[byte] = char(bad[byte] ^ (1 << bit));
            // QFAIL with a built message names the exact byte and bit, which a plain QCOMPARE in
            // the loop would not.
            if (!cipher.decryptText(base64(bad)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("flip at byte %1 bit %2 went unnoticed").arg(byte).arg(bit)));
            // The error must be the integrity failure, not, for instance, a decompression error on
            // the compressed row.
            QCOMPARE(cipher.lastError(), StringCipher::CipherIntegrityFailed);
        }
    }
}

void TestStringCipher::withoutKey()
{
    StringCipher keyed(kSettingsKey);
    // encryptBytes returns the raw bytes without base64, the form decryptBytes takes.
    const QByteArray good = keyed.encryptBytes("senha");

    // A default-constructed cipher has no key: both directions warn "No key set.", return empty
    // bytes and report CipherNoKey.
    StringCipher cipher;
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QCOMPARE(cipher.encryptBytes("senha"), QByteArray());
    QCOMPARE(cipher.lastError(), StringCipher::CipherNoKey);
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QCOMPARE(cipher.decryptBytes(good), QByteArray());
    QCOMPARE(cipher.lastError(), StringCipher::CipherNoKey);

    // Setting the key later is enough, since the earlier failures leave nothing behind that blocks
    // decryption.
    cipher.setKey(kSettingsKey);
    QCOMPARE(cipher.decryptBytes(good), QByteArray("senha"));
}

void TestStringCipher::garbageNeverCrashes()
{
    // Random bytes behind a valid version byte and every flag combination:
    // the result is either a failure or, rarely, some bytes; never a crash.
    StringCipher cipher(kSettingsKey);
    // A fixed seed makes the 20000 inputs the same on each run, so a failure can be reproduced.
    QRandomGenerator random(20240611);
    for (int i = 0; i < 20000; ++i) {
        // Lengths from 3 to 62 bytes. Leaving the buffer uninitialized is fine because the loop
        // below overwrites every byte.
        QByteArray bytes(3 + int(random.bounded(60)), Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random.bounded(256));
        bytes[0] = 3;
        // Values 0 to 7 cover every combination of the three flag bits.
        bytes[1] = char(random.bounded(8));
        const QByteArray out = cipher.decryptBytes(bytes);
        // A success may return any bytes, but a failure must return empty ones.
        if (cipher.lastError() != StringCipher::CipherOk)
            QCOMPARE(out, QByteArray());
    }
}

// main runs the tests without creating an application object. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_APPLESS_MAIN(TestStringCipher)
#include "tst_stringcipher.moc"
