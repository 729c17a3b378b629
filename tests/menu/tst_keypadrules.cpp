/*
 * Checks the keypad's entry rules as plain functions, with no widget involved. keypadInitialText
 * gives the text the keypad opens on for a float. applyKey maps the current text and a key to a
 * KeypadStep: the new text, whether the display refreshes, and, for Enter, whether the text parsed
 * and its value. priceRefusal gives the message for a value that cannot be a price.
 * QTEST_APPLESS_MAIN runs the tests without a QApplication.
 */
#include <QLocale>
#include <QTest>

#include "menu/keypadrules.h"

// Registers KeypadKey as a metatype, so it can serve as a data column and be read with QFETCH.
Q_DECLARE_METATYPE(KeypadKey)

// The keypad's entry rules as a table of (text, key) -> step. The default
// locale is a comma locale throughout, so a parse that followed the locale
// instead of always reading "." fails here.
class TestKeypadRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initialText_data();
    void initialText();
    void keys_data();
    void keys();
    void enter_data();
    void enter();
    void priceSign_data();
    void priceSign();
};

void TestKeypadRules::initTestCase()
{
    // Brazilian Portuguese uses a comma as the decimal separator, and this becomes the locale of
    // every default-constructed QLocale.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void TestKeypadRules::initialText_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");

    // Zero opens as empty text rather than "0.00".
    QTest::newRow("zero opens empty") << 0.0f << QString();
    QTest::newRow("7.5 in fixed notation") << 7.5f << QStringLiteral("7.50");
    QTest::newRow("12.5") << 12.5f << QStringLiteral("12.50");
    QTest::newRow("negative") << -3.0f << QStringLiteral("-3.00");
    // 1.005f is stored slightly below 1.005, so rounding to two decimals gives 1.00.
    QTest::newRow("rounded to two decimals") << 1.005f << QStringLiteral("1.00");
}

void TestKeypadRules::initialText()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(keypadInitialText(value), text);
}

void TestKeypadRules::keys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<KeypadKey>("key");
    QTest::addColumn<QString>("expected");
    // Only digits, AC, Back and +/- refresh the display; Dot and Comma leave refresh off.
    QTest::addColumn<bool>("refresh");

    QTest::newRow("0 on empty text: no leading zero") << QString() << KeypadKey::Digit0 << QString() << true;
    QTest::newRow("0 after a digit") << QStringLiteral("7") << KeypadKey::Digit0 << QStringLiteral("70") << true;
    QTest::newRow("digit appended to the opening 7.50")
        << QStringLiteral("7.50") << KeypadKey::Digit1 << QStringLiteral("7.501") << true;
    QTest::newRow("9 on empty text") << QString() << KeypadKey::Digit9 << QStringLiteral("9") << true;
    // A point on empty text is given a leading zero: "0.".
    QTest::newRow("Dot on empty text") << QString() << KeypadKey::Dot << QStringLiteral("0.") << false;
    QTest::newRow("Comma on empty text") << QString() << KeypadKey::Comma << QStringLiteral("0.") << false;
    QTest::newRow("Comma types a point") << QStringLiteral("12") << KeypadKey::Comma << QStringLiteral("12.") << false;
    QTest::newRow("Dot when a point is there")
        << QStringLiteral("12.5") << KeypadKey::Dot << QStringLiteral("12.5") << false;
    QTest::newRow("Comma when a point is there")
        << QStringLiteral("0.") << KeypadKey::Comma << QStringLiteral("0.") << false;
    QTest::newRow("AC") << QStringLiteral("-12.5") << KeypadKey::AC << QString() << true;
    // Back takes "5" off 12.5, which leaves "12."; the dangling point goes too, giving "12".
    QTest::newRow("Back on 12.5 drops the dangling point")
        << QStringLiteral("12.5") << KeypadKey::Back << QStringLiteral("12") << true;
    QTest::newRow("Back on 123") << QStringLiteral("123") << KeypadKey::Back << QStringLiteral("12") << true;
    // A single character is kept, unlike "-5", where Back clears the lone sign left behind.
    QTest::newRow("Back on one character does nothing")
        << QStringLiteral("7") << KeypadKey::Back << QStringLiteral("7") << true;
    QTest::newRow("Back on empty text") << QString() << KeypadKey::Back << QString() << true;
    QTest::newRow("Back on -5 clears the lone sign") << QStringLiteral("-5") << KeypadKey::Back << QString() << true;
    QTest::newRow("Back on -12") << QStringLiteral("-12") << KeypadKey::Back << QStringLiteral("-1") << true;
    QTest::newRow("+/- adds the sign") << QStringLiteral("5") << KeypadKey::PlusMinus << QStringLiteral("-5") << true;
    QTest::newRow("+/- removes the sign")
        << QStringLiteral("-5.2") << KeypadKey::PlusMinus << QStringLiteral("5.2") << true;
    QTest::newRow("+/- on empty text") << QString() << KeypadKey::PlusMinus << QStringLiteral("-") << true;
}

void TestKeypadRules::keys()
{
    QFETCH(QString, text);
    QFETCH(KeypadKey, key);
    QFETCH(QString, expected);
    QFETCH(bool, refresh);

    const KeypadStep step = applyKey(text, key);
    QCOMPARE(step.text, expected);
    QCOMPARE(step.refresh, refresh);
    // No key but Enter ever accepts.
    QVERIFY(!step.accepted);
}

void TestKeypadRules::enter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<float>("value");

    // Enter on empty text sets the text to "0" and accepts 0.
    QTest::newRow("empty text stores 0") << QString() << QStringLiteral("0") << true << 0.0f;
    QTest::newRow("lone minus does not parse") << QStringLiteral("-") << QStringLiteral("-") << false << 0.0f;
    QTest::newRow("minus and point do not parse") << QStringLiteral("-.") << QStringLiteral("-.") << false << 0.0f;
    QTest::newRow("number with point") << QStringLiteral("7.501") << QStringLiteral("7.501") << true << 7.501f;
    QTest::newRow("trailing point") << QStringLiteral("12.") << QStringLiteral("12.") << true << 12.0f;
    QTest::newRow("negative number") << QStringLiteral("-3") << QStringLiteral("-3") << true << -3.0f;
}

void TestKeypadRules::enter()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, accepted);
    QFETCH(float, value);

    const KeypadStep step = applyKey(text, KeypadKey::Enter);
    QCOMPARE(step.text, expected);
    QCOMPARE(step.refresh, true);
    QCOMPARE(step.accepted, accepted);
    // The value is only meaningful when the text parsed.
    if (accepted)
        QCOMPARE(step.value, value);
}

// A price entered as the keypad's Enter makes it: a sign typed with "+/-"
// is refused whatever the digits, "-0" too; no sign is always fine.
void TestKeypadRules::priceSign_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");

    QTest::newRow("price") << QStringLiteral("12.50") << false;
    QTest::newRow("zero") << QString() << false;
    QTest::newRow("negative") << QStringLiteral("-8") << true;
    QTest::newRow("negative cent") << QStringLiteral("-0.01") << true;
    QTest::newRow("minus zero") << QStringLiteral("-0") << true;
}

void TestKeypadRules::priceSign()
{
    QFETCH(QString, text);
    QFETCH(bool, refused);

    const KeypadStep step = applyKey(text, KeypadKey::Enter);
    QVERIFY(step.accepted);
    // "-0" parses to -0.0, which compares equal to 0.0, yet this row requires a refusal; a sign
    // typed with +/- is refused whatever its digits.
    QCOMPARE(priceRefusal(step.value), refused ? QStringLiteral("O preço não pode ser negativo") : QString());
}

QTEST_APPLESS_MAIN(TestKeypadRules)
#include "tst_keypadrules.moc"
