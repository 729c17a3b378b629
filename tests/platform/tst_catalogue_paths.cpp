/*
 * Tests buildPath and passwordDigest as plain functions, with no platform or network. buildPath
 * appends each parameter to a fixed prefix as its own "/"-separated segment. Integers are written
 * in decimal, and text is percent-encoded as UTF-8, leaving only unreserved characters as they
 * are. A second test feeds each built path through QUrl in tolerant mode, as the request core
 * does, and checks that the encoding survives. The digest cases check the fixed 32-character hex
 * output for empty, ASCII and non-ASCII input.
 */
#include <QTest>
#include <QUrl>

#include "platform/catalogue.h"
#include "platform/requestcore.h"

// Path building and the log-in digest, without a network. The paths are the
// ones the platform sees: text parameters are one percent-encoded segment
// each, so no user text can add segments or start a query or fragment.
class TestCataloguePaths : public QObject
{
    Q_OBJECT

private slots:
    void buildPath_data();
    void buildPath();
    void encodedPathSurvivesUrlParsing_data();
    void encodedPathSurvivesUrlParsing();
    void passwordDigest_data();
    void passwordDigest();
};

void TestCataloguePaths::buildPath_data()
{
    QTest::addColumn<QString>("fixed");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no parameters") << "/api/merchants/status" << QVariantList() << "/api/merchants/status";
    QTest::newRow("one integer") << "/api/itens/menu/" << QVariantList {12} << "/api/itens/menu/12";
    QTest::newRow("integers in decimal") << "/api/merchants/getdiario/" << QVariantList {7, 0}
                                         << "/api/merchants/getdiario/7/0";
    // Negative numbers keep their minus sign, which needs no escaping.
    QTest::newRow("negative integer") << "/api/x/" << QVariantList {-3} << "/api/x/-3";
    // qint64 values are written in full, not truncated to 32 bits.
    QTest::newRow("64-bit epoch") << "/api/orders/orderlist/"
                                  << QVariantList {12, qint64(1765500000), qint64(4102444800LL)}
                                  << "/api/orders/orderlist/12/1765500000/4102444800";
    // An empty string still adds a separator, so the path ends with "/".
    QTest::newRow("empty filter keeps the trailing slash")
        << "/api/itens/leritensmenubyhh/" << QVariantList {3, 4, 5, QString()} << "/api/itens/leritensmenubyhh/3/4/5/";
    QTest::newRow("plain text") << "/api/merchants/getid/" << QVariantList {"pizzaria", "abc123"}
                                << "/api/merchants/getid/pizzaria/abc123";
    // Letters, digits, "-", "_", "." and "~" are unreserved and pass through unchanged.
    QTest::newRow("unreserved characters stay")
        << "/api/itens/checksku/" << QVariantList {1, "A-1_b.c~2"} << "/api/itens/checksku/1/A-1_b.c~2";
    QTest::newRow("slash is one segment")
        << "/api/itens/checksku/" << QVariantList {1, "P/G"} << "/api/itens/checksku/1/P%2FG";
    QTest::newRow("question mark does not start a query")
        << "/api/itens/checksku/" << QVariantList {1, "a?b=1"} << "/api/itens/checksku/1/a%3Fb%3D1";
    QTest::newRow("number sign does not start a fragment")
        << "/api/itens/checksku/" << QVariantList {1, "#7"} << "/api/itens/checksku/1/%237";
    // "%" itself is escaped, so text that looks already encoded ("%2F") becomes %252F and cannot
    // decode back to "/".
    QTest::newRow("percent is escaped itself")
        << "/api/itens/checksku/" << QVariantList {1, "50%2F"} << "/api/itens/checksku/1/50%252F";
    QTest::newRow("space") << "/api/merchants/getid/" << QVariantList {"Casa da Pizza", "d41d"}
                           << "/api/merchants/getid/Casa%20da%20Pizza/d41d";
    QTest::newRow("non-ASCII as UTF-8") << "/api/itens/leritensmenubystatus/" << QVariantList {1, 2, 3, 1, "pão"}
                                        << "/api/itens/leritensmenubystatus/1/2/3/1/p%C3%A3o";
    // Dots are unreserved, so ".." is left as literal text in its segment.
    QTest::newRow("dot segments are not navigation")
        << "/api/itens/checksku/" << QVariantList {1, ".."} << "/api/itens/checksku/1/..";
    QTest::newRow("text category and size")
        << "/api/itens/leritensmenubystatus2/" << QVariantList {2, "Pizzas", "Média", 0, "a b"}
        << "/api/itens/leritensmenubystatus2/2/Pizzas/M%C3%A9dia/0/a%20b";
}

void TestCataloguePaths::buildPath()
{
    QFETCH(QString, fixed);
    QFETCH(QVariantList, params);
    QFETCH(QString, expected);
    // Qualified with :: because this slot has the same name as the function it tests.
    QCOMPARE(::buildPath(fixed, params), expected);
}

// The request core parses base + path tolerantly; what it sends must still be
// the path as built (no "%2F" turned back into "/", no query split off).
void TestCataloguePaths::encodedPathSurvivesUrlParsing_data()
{
    QTest::addColumn<QString>("param");

    QTest::newRow("slash") << "P/G";
    QTest::newRow("query") << "a?b=1&c";
    QTest::newRow("fragment") << "x#y";
    QTest::newRow("percent") << "100%";
    QTest::newRow("encoded-looking text") << "50%2F%41";
    QTest::newRow("space and non-ASCII") << "Pão de ló";
    QTest::newRow("brackets and quotes") << "[a]{b}\"c\"'d'";
}

void TestCataloguePaths::encodedPathSurvivesUrlParsing()
{
    QFETCH(QString, param);
    // Each row is placed as the last segment after the integer 1.
    const QString path = ::buildPath(QStringLiteral("/api/itens/checksku/"), {1, param});
    // Joins the base address for a GET on localhost with the built path, parsed tolerantly as the
    // request core parses it.
    const QUrl url(apiBaseAddress(QStringLiteral("localhost"), ApiVerb::Get) + path, QUrl::TolerantMode);
    QVERIFY(url.isValid());
    // Escaped "?" and "#" must not split off a query or fragment.
    QVERIFY(!url.hasQuery());
    QVERIFY(!url.hasFragment());
    // The fully encoded URL must end with the path byte for byte; a decoded %2F or a re-escaped
    // "%" would break this.
    QVERIFY(url.toEncoded(QUrl::FullyEncoded).endsWith(path.toLatin1()));
    const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    // The last segment decodes back to the original text, showing it stayed one segment.
    QCOMPARE(QUrl::fromPercentEncoding(segments.last().toLatin1()), param);
}

void TestCataloguePaths::passwordDigest_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("digest");

    // The digest is 32 lowercase hex characters, even for empty input.
    QTest::newRow("empty") << ""
                           << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("ascii") << "abc"
                           << "900150983cd24fb0d6963f7d28e17f72";
    // UTF-8 bytes, not Latin-1: "ã" is C3 A3.
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("ã") << "a7724e99891bdfd71c41aa4b5d2dab78";
}

void TestCataloguePaths::passwordDigest()
{
    QFETCH(QString, password);
    QFETCH(QString, digest);
    const QString computed = ::passwordDigest(password);
    QCOMPARE(computed, digest);
    // The length check holds for every row, whatever the input length.
    QCOMPARE(computed.size(), 32);
}

// No application object is created, since nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestCataloguePaths)
#include "tst_catalogue_paths.moc"
