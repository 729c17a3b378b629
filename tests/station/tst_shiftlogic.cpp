/*
 * Checks the shift rules with fixed dates and JSON shift lists: whether checkShift finds a shift
 * open at a moment and which bounds it writes, the window defineTurnoZPjson picks, the label
 * texts, the status decision, the status record read, the per-day reading of lists through
 * shiftsNeedRead and refreshShiftDays, and the keypad time conversion. A shift list is a JSON
 * array of objects with hora_inicio and hora_final, and an end earlier than the start runs into
 * the next day. ShiftReader replaces the platform read: it records each day number asked for and
 * can fail chosen days, so the tests can check which days are read, in which order, and what
 * happens when a read fails.
 */
#include <limits>

#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QTest>

#include "station/shiftlogic.h"

namespace {

// Tuesday, 10 March 2026; the day numbers are Monday 1 to Sunday 7.
const QDate kTuesday(2026, 3, 10);
// Monday and Wednesday are derived from the Tuesday, so day numbers 1, 2 and 3 line up with the
// reader's lists.
const QDate kMonday = kTuesday.addDays(-1);
const QDate kWednesday = kTuesday.addDays(1);

// The list given for any day the reader holds no entry for; an empty array means no shifts that
// day.
const QByteArray kNoShifts = "[]";
const QByteArray kLunch = R"([{"hora_inicio": "11:00", "hora_final": "15:00"}])";
const QByteArray kLunchAndDinner = R"([{"hora_inicio": "11:00", "hora_final": "15:00"},
                                       {"hora_inicio": "18:00", "hora_final": "23:00"}])";
// The end is earlier than the start, so this shift runs past midnight until 02:00 the next day.
const QByteArray kLate = R"([{"hora_inicio": "18:00", "hora_final": "02:00"}])";
const QByteArray kLunchAndLate = R"([{"hora_inicio": "11:00", "hora_final": "15:00"},
                                     {"hora_inicio": "18:00", "hora_final": "02:00"}])";

// Invalid JSON such as an empty byte array gives a null document, which the unreadable-list rows
// rely on.
QJsonDocument doc(const QByteArray &json)
{
    return QJsonDocument::fromJson(json);
}

// Seconds and milliseconds default to 0, so edge rows can sit a second or a fraction of one away
// from a shift bound.
QDateTime at(const QDate &day, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(day, QTime(h, m, s, ms));
}

// A platform stand-in for refreshShiftDays: a list per day number, the day
// numbers asked for, and days whose read fails.
struct ShiftReader
{
    QMap<int, QByteArray> lists;
    QList<int> asked;
    QList<int> failing;

    // The day is recorded before the failure check, so failed reads also show in asked; a failing
    // day gives a null document, and a day without a list gives the empty array.
    QJsonDocument operator()(int dia)
    {
        asked.append(dia);
        if (failing.contains(dia))
            return QJsonDocument();
        return doc(lists.value(dia, kNoShifts));
    }
};

} // namespace

// The shift rules: whether a shift is open at a moment (edges to the second,
// shifts past midnight found in yesterday's list), the log-in bounds, the
// label texts, the status step's decision, the status record read-back and
// the re-reading of the lists when the day changes.
class TestShiftLogic : public QObject
{
    Q_OBJECT

private slots:
    void checkShiftAt_data();
    void checkShiftAt();
    void defineTurno_data();
    void defineTurno();
    void labels();
    void decision_data();
    void decision();
    void statusRecord_data();
    void statusRecord();
    void daysReadOnceAndRolledOver();
    void dayChangeAppliesTheNewDaysShifts();
    void failedReadIsRetried();
    void timeFromKeypadEntry_data();
    void timeFromKeypadEntry();
};

void TestShiftLogic::checkShiftAt_data()
{
    QTest::addColumn<QByteArray>("today");
    QTest::addColumn<QByteArray>("yesterday");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QDateTime>("opens");
    QTest::addColumn<QDateTime>("closes");

    // A null QDateTime, used where a closed result must leave the bounds untouched.
    const QDateTime none;
    QTest::newRow("inside") << kLunch << kNoShifts << at(kTuesday, 12, 0) << true << at(kTuesday, 11, 0)
                            << at(kTuesday, 15, 0);
    // Bounds are exclusive and counted in whole seconds: at 11:00:00 and at 11:00:00.999 the shift
    // is not yet open, at 11:00:01 it is; likewise 14:59:59 is open but 14:59:59.500 is not.
    QTest::newRow("at the start") << kLunch << kNoShifts << at(kTuesday, 11, 0) << false << none << none;
    QTest::newRow("under a second after the start")
        << kLunch << kNoShifts << at(kTuesday, 11, 0, 0, 999) << false << none << none;
    QTest::newRow("one second after the start")
        << kLunch << kNoShifts << at(kTuesday, 11, 0, 1) << true << at(kTuesday, 11, 0) << at(kTuesday, 15, 0);
    QTest::newRow("one second before the end")
        << kLunch << kNoShifts << at(kTuesday, 14, 59, 59) << true << at(kTuesday, 11, 0) << at(kTuesday, 15, 0);
    QTest::newRow("under a second before the end")
        << kLunch << kNoShifts << at(kTuesday, 14, 59, 59, 500) << false << none << none;
    QTest::newRow("at the end") << kLunch << kNoShifts << at(kTuesday, 15, 0) << false << none << none;
    QTest::newRow("between two shifts") << kLunchAndDinner << kNoShifts << at(kTuesday, 16, 0) << false << none << none;
    QTest::newRow("second shift") << kLunchAndDinner << kNoShifts << at(kTuesday, 19, 0) << true << at(kTuesday, 18, 0)
                                  << at(kTuesday, 23, 0);
    QTest::newRow("late shift before midnight")
        << kLate << kNoShifts << at(kTuesday, 23, 30) << true << at(kTuesday, 18, 0) << at(kWednesday, 2, 0);
    // At 01:00 the open shift comes from yesterday's list, so the opening bound carries Monday's
    // date and the closing bound Tuesday's.
    QTest::newRow("late shift begun yesterday, after midnight")
        << kLunch << kLate << at(kTuesday, 1, 0) << true << at(kMonday, 18, 0) << at(kTuesday, 2, 0);
    QTest::newRow("late shift begun yesterday ends at its end")
        << kLunch << kLate << at(kTuesday, 2, 0) << false << none << none;
    // Today's 18:00 to 02:00 shift does not cover 01:00 of the same day; only yesterday's list
    // can.
    QTest::newRow("today's late shift has not begun at 01:00")
        << kLate << kNoShifts << at(kTuesday, 1, 0) << false << none << none;
    // Yesterday's list only matters for shifts crossing midnight; its daytime shifts are never
    // open today.
    QTest::newRow("yesterday's day shift is not today's")
        << kNoShifts << kLunchAndDinner << at(kTuesday, 12, 0) << false << none << none;
    // Two seconds before 02:00, yesterday's late shift still holds even though today has no
    // shifts, and its lunch entry plays no part.
    QTest::newRow("day without shifts after a late shift, 01:59:58")
        << kNoShifts << kLunchAndLate << at(kTuesday, 1, 59, 58) << true << at(kMonday, 18, 0) << at(kTuesday, 2, 0);
    QTest::newRow("day without shifts after a late shift, 03:00")
        << kNoShifts << kLunchAndLate << at(kTuesday, 3, 0) << false << none << none;
    QTest::newRow("empty lists") << kNoShifts << kNoShifts << at(kTuesday, 12, 0) << false << none << none;
    // Neither an unparsable document nor a JSON object counts as a list; both read as no shifts.
    QTest::newRow("unreadable lists") << QByteArray() << QByteArray("{}") << at(kTuesday, 12, 0) << false << none
                                      << none;
    // The first entry has no usable start and no end, so it is skipped and the second still
    // matches.
    QTest::newRow("entries without times are skipped")
        << QByteArray(R"([{"hora_inicio": "xx"}, {"hora_inicio": "11:00", "hora_final": "15:00"}])") << kNoShifts
        << at(kTuesday, 12, 0) << true << at(kTuesday, 11, 0) << at(kTuesday, 15, 0);
}

void TestShiftLogic::checkShiftAt()
{
    QFETCH(QByteArray, today);
    QFETCH(QByteArray, yesterday);
    QFETCH(QDateTime, now);
    QFETCH(bool, open);
    QFETCH(QDateTime, opens);
    QFETCH(QDateTime, closes);

    // A closed result must leave the caller's bounds (and so its label) alone.
    const ShiftWindow previous {at(kMonday, 7, 0), at(kMonday, 8, 0)};
    // Seeded with Monday 07:00 to 08:00, so any bounds written by a closed result would show up in
    // the comparison.
    ShiftWindow window = previous;
    QCOMPARE(checkShift(doc(today), doc(yesterday), now, &window), open);
    QCOMPARE(window.open, open ? opens : previous.open);
    QCOMPARE(window.close, open ? closes : previous.close);
}

void TestShiftLogic::defineTurno_data()
{
    QTest::addColumn<QByteArray>("diario");
    QTest::addColumn<QDateTime>("opens");
    QTest::addColumn<QDateTime>("closes");

    // With no shifts the window covers the whole given day, from 00:00:00 to 23:59:59.
    QTest::newRow("empty list: the whole day") << kNoShifts << at(kTuesday, 0, 0) << at(kTuesday, 23, 59, 59);
    // With several shifts the last one in the list gives the window, not the one nearest the
    // reference time.
    QTest::newRow("the last shift wins") << kLunchAndDinner << at(kTuesday, 18, 0) << at(kTuesday, 23, 0);
    QTest::newRow("a last late shift ends tomorrow") << kLunchAndLate << at(kTuesday, 18, 0) << at(kWednesday, 2, 0);
}

void TestShiftLogic::defineTurno()
{
    QFETCH(QByteArray, diario);
    QFETCH(QDateTime, opens);
    QFETCH(QDateTime, closes);

    // 09:30 comes before every shift in these lists, so the window does not depend on being inside
    // one.
    const ShiftWindow window = defineTurnoZPjson(doc(diario), at(kTuesday, 9, 30));
    QCOMPARE(window.open, opens);
    QCOMPARE(window.close, closes);
}

void TestShiftLogic::labels()
{
    QCOMPARE(manualShiftText(), QStringLiteral("Manual"));
    // Only the hour and minute of each bound are shown, so a close on the next day still reads
    // 02:00.
    QCOMPARE(automaticShiftText({at(kTuesday, 11, 0), at(kTuesday, 15, 0)}),
             QStringLiteral("Automático (Abertura: 11:00 Fechamento: 15:00)"));
    QCOMPARE(automaticShiftText({at(kTuesday, 18, 5), at(kWednesday, 2, 0)}),
             QStringLiteral("Automático (Abertura: 18:05 Fechamento: 02:00)"));
}

void TestShiftLogic::decision_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<int>("status");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QString>("expectedText");

    const QString previous = QStringLiteral("Automático (Abertura: 11:00 Fechamento: 15:00)");
    // In manual mode the status passed in comes back unchanged and the label becomes Manual,
    // whatever the shifts say.
    QTest::newRow("manual keeps an open shop") << true << 1 << at(kTuesday, 16, 0) << 1 << QStringLiteral("Manual");
    QTest::newRow("manual keeps a closed shop in a shift")
        << true << 0 << at(kTuesday, 12, 0) << 0 << QStringLiteral("Manual");
    QTest::newRow("automatic opens in a shift")
        << false << 0 << at(kTuesday, 19, 0) << 1 << QStringLiteral("Automático (Abertura: 18:00 Fechamento: 23:00)");
    // Closing between shifts leaves the previous automatic label as it was, since no bounds are
    // written when closed; opening in a shift writes that shift's bounds into the label.
    QTest::newRow("automatic closes between shifts, label kept") << false << 1 << at(kTuesday, 16, 0) << 0 << previous;
}

void TestShiftLogic::decision()
{
    QFETCH(bool, manual);
    QFETCH(int, status);
    QFETCH(QDateTime, now);
    QFETCH(int, expectedStatus);
    QFETCH(QString, expectedText);

    ShiftDays days;
    days.day = kTuesday;
    days.today = doc(kLunchAndDinner);
    days.yesterday = doc(kNoShifts);
    // Both read flags are set so the decision treats the lists as known.
    days.todayRead = days.yesterdayRead = true;

    const ShopDecision decision
        = decideShopStatus(manual, status, QStringLiteral("Automático (Abertura: 11:00 Fechamento: 15:00)"), days, now);
    QCOMPARE(decision.shopStatus, expectedStatus);
    QCOMPARE(decision.shiftText, expectedText);
}

void TestShiftLogic::statusRecord_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("espera");
    QTest::addColumn<int>("takeoff");
    QTest::addColumn<int>("status");

    // Values are read from strings: a number such as 40 or a missing key reads as 0, while a
    // failed or non-object reply returns false and leaves the record untouched.
    QTest::newRow("texts") << QByteArray(R"({"espera": "40", "takeoff": "20", "status": "1"})") << true << 40 << 20
                           << 1;
    QTest::newRow("non-text and missing values read 0")
        << QByteArray(R"({"espera": 40, "status": "0"})") << true << 0 << 0 << 0;
    QTest::newRow("failed read keeps the values") << QByteArray() << false << 35 << 15 << 1;
    QTest::newRow("not an object keeps the values") << QByteArray("[]") << false << 35 << 15 << 1;
}

void TestShiftLogic::statusRecord()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(int, espera);
    QFETCH(int, takeoff);
    QFETCH(int, status);

    // Seeded with non-zero values so a kept value can be told apart from one that was zeroed.
    StatusRecord record {35, 15, 1};
    QCOMPARE(readStatusRecord(doc(reply), &record), ok);
    QCOMPARE(record.espera, espera);
    QCOMPARE(record.takeoff, takeoff);
    QCOMPARE(record.status, status);
}

void TestShiftLogic::daysReadOnceAndRolledOver()
{
    ShiftReader reader;
    reader.lists = {{1, kLate}, {2, kLunch}, {3, kLunchAndDinner}};
    auto read = [&reader](int dia) { return reader(dia); };
    ShiftDays days;

    // A fresh ShiftDays always needs a read; the first refresh asks for today (2), then yesterday
    // (1).
    QVERIFY(shiftsNeedRead(days, at(kTuesday, 10, 0)));
    QVERIFY(refreshShiftDays(&days, at(kTuesday, 10, 0), read));
    QCOMPARE(reader.asked, (QList<int> {2, 1}));
    QCOMPARE(days.today, doc(kLunch));
    QCOMPARE(days.yesterday, doc(kLate));

    // Later the same day: nothing to read.
    QVERIFY(!shiftsNeedRead(days, at(kTuesday, 23, 59, 59)));
    // refreshShiftDays still returns true when it had nothing to read.
    QVERIFY(refreshShiftDays(&days, at(kTuesday, 23, 59, 59), read));
    QCOMPARE(reader.asked.size(), 2);

    // The next day reads only the new day; today's list becomes yesterday's.
    QVERIFY(shiftsNeedRead(days, at(kWednesday, 0, 0, 5)));
    // Five seconds past midnight only day 3 is read; Tuesday's list moves to yesterday and the day
    // becomes Wednesday.
    QVERIFY(refreshShiftDays(&days, at(kWednesday, 0, 0, 5), read));
    QCOMPARE(reader.asked, (QList<int> {2, 1, 3}));
    QCOMPARE(days.day, kWednesday);
    QCOMPARE(days.today, doc(kLunchAndDinner));
    QCOMPARE(days.yesterday, doc(kLunch));

    // After a gap of days both lists are read again.
    reader.asked.clear();
    // Three days on is Saturday: Saturday (6) and Friday (5) are both read, today first, and with
    // no lists held both become empty arrays.
    QVERIFY(refreshShiftDays(&days, at(kWednesday.addDays(3), 8, 0), read));
    QCOMPARE(reader.asked, (QList<int> {6, 5}));
}

// A restaurant with a late shift on Monday and no shifts on Tuesday, left
// running from Monday evening: open until Monday's shift ends at 02:00,
// closed on Tuesday afterwards.
void TestShiftLogic::dayChangeAppliesTheNewDaysShifts()
{
    ShiftReader reader;
    // Sunday (7) is Monday's yesterday; Monday's late shift is the one that reaches into Tuesday.
    reader.lists = {{7, kNoShifts}, {1, kLate}, {2, kNoShifts}};
    auto read = [&reader](int dia) { return reader(dia); };
    ShiftDays days;

    // Mirrors one status step: read only when a read is due, then decide in automatic mode with a
    // closed shop and no previous label.
    const auto stepAt = [&](const QDateTime &now) {
        if (shiftsNeedRead(days, now))
            refreshShiftDays(&days, now, read);
        return decideShopStatus(false, 0, QString(), days, now).shopStatus;
    };
    QCOMPARE(stepAt(at(kMonday, 20, 0)), 1);
    QCOMPARE(stepAt(at(kTuesday, 1, 30)), 1);
    // Five seconds past 02:00 Monday's shift has ended and Tuesday has none, so the shop closes.
    QCOMPARE(stepAt(at(kTuesday, 2, 0, 5)), 0);
    QCOMPARE(stepAt(at(kTuesday, 20, 0)), 0);
    // Monday reads 1 and then 7; on Tuesday only day 2 is read, with Monday's list becoming
    // yesterday's, and the later step on the same day reads nothing.
    QCOMPARE(reader.asked, (QList<int> {1, 7, 2}));
}

void TestShiftLogic::failedReadIsRetried()
{
    ShiftReader reader;
    reader.lists = {{1, kLate}, {2, kLunch}};
    // Only today's read fails; yesterday's list is still read and kept.
    reader.failing = {2};
    auto read = [&reader](int dia) { return reader(dia); };
    ShiftDays days;

    // A failed read makes refresh return false and leaves a read due, so the next step tries
    // again.
    QVERIFY(!refreshShiftDays(&days, at(kTuesday, 1, 0), read));
    QVERIFY(shiftsNeedRead(days, at(kTuesday, 1, 0)));
    // Yesterday's late shift still holds while today's list is unknown.
    QCOMPARE(decideShopStatus(false, 0, QString(), days, at(kTuesday, 1, 0)).shopStatus, 1);
    // Past it, a list that could not be read neither closes nor opens the shop.
    QCOMPARE(decideShopStatus(false, 1, QString(), days, at(kTuesday, 9, 0)).shopStatus, 1);
    QCOMPARE(decideShopStatus(false, 0, QString(), days, at(kTuesday, 9, 0)).shopStatus, 0);

    reader.failing.clear();
    reader.asked.clear();
    // The retry asks only for the day that failed; yesterday's list, already read, is kept.
    QVERIFY(refreshShiftDays(&days, at(kTuesday, 12, 0), read));
    QCOMPARE(reader.asked, (QList<int> {2}));
    QVERIFY(!shiftsNeedRead(days, at(kTuesday, 12, 0)));
    // With the lunch list now read, 12:00 falls inside 11:00 to 15:00 and the shop opens.
    QCOMPARE(decideShopStatus(false, 0, QString(), days, at(kTuesday, 12, 0)).shopStatus, 1);
}

// A waiting or take-away time as the keypad gives it: what the other
// stations would drop (a negative time) or an int cannot hold is refused.
void TestShiftLogic::timeFromKeypadEntry_data()
{
    QTest::addColumn<float>("entry");
    QTest::addColumn<int>("minutes");
    // Entries are truncated toward zero and must land between 0 and 999: 29.9 gives 29 and 999.5
    // gives 999, while 1000, a negative value, a value beyond an int and NaN all give -1.
    QTest::newRow("zero") << 0.0f << 0;
    QTest::newRow("whole minutes") << 45.0f << 45;
    QTest::newRow("fraction truncated") << 29.9f << 29;
    QTest::newRow("largest") << 999.0f << 999;
    QTest::newRow("largest with a fraction") << 999.5f << 999;
    QTest::newRow("above the displays") << 1000.0f << -1;
    QTest::newRow("negative") << -5.0f << -1;
    QTest::newRow("beyond an int") << 3.0e10f << -1;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << -1;
}

void TestShiftLogic::timeFromKeypadEntry()
{
    QFETCH(float, entry);
    // QTEST fetches the minutes column itself and compares the result with it.
    QTEST(timeMinutesFromEntry(entry), "minutes");
}

// No application object is created; these functions need no event loop.
QTEST_APPLESS_MAIN(TestShiftLogic)
#include "tst_shiftlogic.moc"
