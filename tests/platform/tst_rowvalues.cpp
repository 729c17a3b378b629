/*
 * Data-driven QtTest cases fix how rowInt, rowInteger, rowNumber and rowText turn one QJsonValue
 * from a row into a C++ value. Each *_data slot builds a table of value and expected result. Its
 * paired slot fetches one row at a time and compares the helper's answer with it. Across the
 * tables, a JSON number or numeric text with surrounding blanks is accepted. Fractions, values out
 * of range, booleans, null, missing members and text that is not a number give 0. rowText gives an
 * empty string for anything that is neither text nor a number.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

#include "platform/rowvalues.h"

// Reading ids, masks, prices and amounts from the platform's rows and
// records, whichever of the two forms (JSON number or numeric text) a member
// arrives in.
class TestRowValues : public QObject
{
    Q_OBJECT

private slots:
    void ints_data();
    void ints();
    void integers_data();
    void integers();
    void numbers_data();
    void numbers();
    void texts_data();
    void texts();
};

void TestRowValues::ints_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("seven-digit number") << QJsonValue(1234567) << 1234567;
    QTest::newRow("seven-digit text") << QJsonValue(QStringLiteral("1234567")) << 1234567;
    QTest::newRow("text with blanks") << QJsonValue(QStringLiteral(" 2345678 ")) << 2345678;
    // 2147483647 is the largest int, so it is the last value that fits. The "past int" row, one
    // higher, must give 0 and must not wrap to a negative number.
    QTest::newRow("largest int") << QJsonValue(2147483647.0) << 2147483647;
    QTest::newRow("negative number") << QJsonValue(-5) << -5;
    QTest::newRow("past int") << QJsonValue(2147483648.0) << 0;
    QTest::newRow("fraction") << QJsonValue(12.5) << 0;
    QTest::newRow("text with a fraction") << QJsonValue(QStringLiteral("12.5")) << 0;
    // Text in exponent form is refused even though the value it names is whole, so only plain
    // digit text is read.
    QTest::newRow("exponent text of a cell") << QJsonValue(QStringLiteral("1.23457e+06")) << 0;
    QTest::newRow("empty text") << QJsonValue(QString()) << 0;
    QTest::newRow("true") << QJsonValue(true) << 0;
    QTest::newRow("null") << QJsonValue() << 0;
    // A member absent from an object reads as an undefined QJsonValue, and it must give 0 just as
    // null does.
    QTest::newRow("missing member") << QJsonObject().value(QStringLiteral("id")) << 0;
}

void TestRowValues::ints()
{
    QFETCH(QJsonValue, value);
    QFETCH(int, expected);
    // Every rejected input in the table expects 0, so each failure case lands on the same result.
    QCOMPARE(rowInt(value), expected);
}

// The 64-bit reading, used for the item rows' group keys (time stamps in
// milliseconds) and the orders' status codes.
void TestRowValues::integers_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("number") << QJsonValue(2) << qint64(2);
    QTest::newRow("time stamp") << QJsonValue(1733990000123.0) << qint64(1733990000123);
    // A plain string literal converts to a string QJsonValue, so this row tests text with a
    // leading blank and not a number.
    QTest::newRow("integer text") << QJsonValue(" 1733990000123") << qint64(1733990000123);
    QTest::newRow("past int") << QJsonValue(2147483648.0) << qint64(2147483648);
    QTest::newRow("negative time stamp") << QJsonValue(-1733990000123.0) << qint64(-1733990000123);
    // 1e30 is a whole double but lies far beyond the qint64 range. It must give 0, neither clamped
    // nor converted with overflow.
    QTest::newRow("past 64 bits") << QJsonValue(1e30) << qint64(0);
    // Twenty nines exceed the largest qint64 (nineteen digits), so text past the range is refused
    // like a number past it.
    QTest::newRow("text past 64 bits") << QJsonValue("99999999999999999999") << qint64(0);
    QTest::newRow("fraction") << QJsonValue(1.5) << qint64(0);
    QTest::newRow("text") << QJsonValue("dois") << qint64(0);
    QTest::newRow("boolean") << QJsonValue(true) << qint64(0);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0);
}

void TestRowValues::integers()
{
    QFETCH(QJsonValue, value);
    QFETCH(qint64, expected);
    QCOMPARE(rowInteger(value), expected);
}

void TestRowValues::numbers_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<double>("expected");

    QTest::newRow("five-digit price") << QJsonValue(12345.67) << 12345.67;
    QTest::newRow("five-digit price text") << QJsonValue(QStringLiteral("12345.67")) << 12345.67;
    QTest::newRow("text with blanks") << QJsonValue(QStringLiteral(" 9.00 ")) << 9.0;
    QTest::newRow("integer") << QJsonValue(1234567) << 1234567.0;
    // A decimal comma is not read, so in text only a dot separates the fraction.
    QTest::newRow("comma") << QJsonValue(QStringLiteral("12,50")) << 0.0;
    QTest::newRow("word") << QJsonValue(QStringLiteral("grátis")) << 0.0;
    // Text that parses to a non-finite value must still give 0, so infinity never reaches a price
    // or amount.
    QTest::newRow("infinite text") << QJsonValue(QStringLiteral("inf")) << 0.0;
    QTest::newRow("array") << QJsonValue(QJsonArray {1}) << 0.0;
    QTest::newRow("null") << QJsonValue() << 0.0;
}

void TestRowValues::numbers()
{
    QFETCH(QJsonValue, value);
    QFETCH(double, expected);
    // QCOMPARE on doubles compares with a fuzzy tolerance, so 12345.67 read from text and the
    // literal 12345.67 need not match bit for bit.
    QCOMPARE(rowNumber(value), expected);
}

void TestRowValues::texts_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("expected");

    // Text comes back exactly as sent, with its blanks kept, unlike the numeric readers that trim
    // it.
    QTest::newRow("text as sent") << QJsonValue(QStringLiteral(" MAR/ESP ")) << QStringLiteral(" MAR/ESP ");
    QTest::newRow("seven-digit code") << QJsonValue(1234567) << QStringLiteral("1234567");
    QTest::newRow("price") << QJsonValue(12345.67) << QStringLiteral("12345.67");
    // This value needs twelve significant digits. That is more than QString::number's default
    // precision of six, so the conversion must keep the full value.
    QTest::newRow("cents of a large price") << QJsonValue(9876543210.99) << QStringLiteral("9876543210.99");
    QTest::newRow("false") << QJsonValue(false) << QString();
    QTest::newRow("object") << QJsonValue(QJsonObject()) << QString();
}

void TestRowValues::texts()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, expected);
    QCOMPARE(rowText(value), expected);
}

// Runs the slots without constructing an application object, since none of the helpers needs an
// event loop.
QTEST_APPLESS_MAIN(TestRowValues)
#include "tst_rowvalues.moc"
