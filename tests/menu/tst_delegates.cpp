/*
 * Table-driven check of IconeDelegate::displayText. Each row gives a cell value, either as a
 * number or as the text the model hands over, and the comma-joined labels expected for the low
 * four flag bits in bit order. For example, 5 = 1|4 shows "Novidade, Premium", and 16|64|2 keeps
 * only bit 2, "Oferta".
 */
#include <QLocale>
#include <QTest>

#include "menu/iconedelegate.h"

// The item tables show the flag bits through IconeDelegate. The table model
// hands every cell over as text, so the cases give both numbers and texts.
class TestDelegates : public QObject
{
    Q_OBJECT

private slots:
    void iconeDelegate_data();
    void iconeDelegate();
};

void TestDelegates::iconeDelegate_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("0 shows nothing") << QVariant(0) << QString();
    QTest::newRow("1") << QVariant(1) << QStringLiteral("Novidade");
    QTest::newRow("5 joins two in bit order") << QVariant(5) << QStringLiteral("Novidade, Premium");
    QTest::newRow("15 all four") << QVariant(15) << QStringLiteral("Novidade, Oferta, Premium, Sel.Especial");
    QTest::newRow("8 alone") << QVariant(8) << QStringLiteral("Sel.Especial");
    QTest::newRow("16 is no flag") << QVariant(16) << QString();
    QTest::newRow("higher bits ignored") << QVariant(16 | 64 | 2) << QStringLiteral("Oferta");
    QTest::newRow("255 shows the four") << QVariant(255) << QStringLiteral("Novidade, Oferta, Premium, Sel.Especial");
    // "12" is read as the number 8|4; text that is empty or not a number shows nothing.
    QTest::newRow("text from the model") << QVariant(QStringLiteral("12")) << QStringLiteral("Premium, Sel.Especial");
    QTest::newRow("empty cell") << QVariant(QString()) << QString();
    QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << QString();
}

void TestDelegates::iconeDelegate()
{
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    const IconeDelegate delegate;
    // The C locale keeps the parsing of text cells independent of the machine's locale.
    QCOMPARE(delegate.displayText(value, QLocale::c()), shown);
}

QTEST_APPLESS_MAIN(TestDelegates)
#include "tst_delegates.moc"
