#include <QLocale>
#include <QtTest>

#include "menu/weekdaydelegate.h"

// How the item tables name the days of a week-day mask (Monday is bit 1).
class TestWeekDayDelegate : public QObject
{
    Q_OBJECT

private slots:
    void displayText_data();
    void displayText();
};

void TestWeekDayDelegate::displayText_data()
{
    QTest::addColumn<QVariant>("mask");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << QVariant(0) << QString();
    QTest::newRow("1") << QVariant(1) << QStringLiteral("SEG");
    QTest::newRow("65") << QVariant(65) << QStringLiteral("SEG|DOM");
    QTest::newRow("127") << QVariant(127) << QStringLiteral("SEG|TER|QUA|QUI|SEX|SAB|DOM");
    QTest::newRow("higher bits ignored") << QVariant(128 + 256 + 40) << QStringLiteral("QUI|SAB");
    // The list models hand cells over as text.
    QTest::newRow("text 31") << QVariant(QStringLiteral("31")) << QStringLiteral("SEG|TER|QUA|QUI|SEX");
}

void TestWeekDayDelegate::displayText()
{
    QFETCH(QVariant, mask);
    QFETCH(QString, text);
    WeekDayDelegate delegate;
    QCOMPARE(delegate.displayText(mask, QLocale()), text);
}

QTEST_MAIN(TestWeekDayDelegate)
#include "tst_weekdaydelegate.moc"
