#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "station/stationlogfile.h"

namespace {

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void touch(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("antigo\n");
}

// The log's file names of the days from `first` to `last`.
QStringList days(const QDate &first, const QDate &last)
{
    QStringList names;
    for (QDate day = first; day <= last; day = day.addDays(1))
        names << StationLogFile::fileNameFor(day);
    return names;
}

} // namespace

// The station's daily log file: the line's shape, a new file each day and
// the files older than the days kept deleted, on a clock of the test's.
class TestStationLogFile : public QObject
{
    Q_OBJECT

private slots:
    void lineHasTimeLevelAndCategory_data();
    void lineHasTimeLevelAndCategory();
    void newFileEachDay();
    void keepsFourteenDays();
    void cleanUp_data();
    void cleanUp();
    void clockJumpsWhileRunning();
    void ownerOnly();
    void unwritableFolderFailsQuietly();
};

void TestStationLogFile::lineHasTimeLevelAndCategory_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("level");
    QTest::newRow("debug") << int(QtDebugMsg) << "debug";
    QTest::newRow("info") << int(QtInfoMsg) << "info";
    QTest::newRow("warning") << int(QtWarningMsg) << "warning";
    QTest::newRow("critical") << int(QtCriticalMsg) << "critical";
}

void TestStationLogFile::lineHasTimeLevelAndCategory()
{
    QFETCH(int, type);
    QFETCH(QString, level);
    QTemporaryDir dir;
    const QDateTime when(QDate(2026, 3, 9), QTime(12, 0, 7, 42));
    StationLogFile log(dir.path(), [when] { return when; });
    QVERIFY(log.write(QtMsgType(type), "zelpato.shop", QStringLiteral("leitura do status falhou")));
    QCOMPARE(log.currentFile(), dir.filePath(QStringLiteral("station-2026-03-09.log")));
    QCOMPARE(
        linesOf(log.currentFile()),
        QStringList {QStringLiteral("2026-03-09 12:00:07.042 %1 zelpato.shop: leitura do status falhou").arg(level)});
}

void TestStationLogFile::newFileEachDay()
{
    QTemporaryDir dir;
    QDateTime now(QDate(2026, 3, 9), QTime(23, 59, 59));
    StationLogFile log(dir.path(), [&now] { return now; });
    QVERIFY(log.write(QtWarningMsg, "zelpato.app", QStringLiteral("antes")));
    now = now.addSecs(1);
    QVERIFY(log.write(QtWarningMsg, "zelpato.app", QStringLiteral("depois")));
    QCOMPARE(linesOf(dir.filePath(QStringLiteral("station-2026-03-09.log"))).size(), 1);
    const QStringList next = linesOf(dir.filePath(QStringLiteral("station-2026-03-10.log")));
    QCOMPARE(next.size(), 1);
    QVERIFY(next.first().endsWith(QLatin1String("depois")));

    // A later start on the same day appends.
    StationLogFile again(dir.path(), [&now] { return now; });
    QVERIFY(again.write(QtWarningMsg, "zelpato.app", QStringLiteral("outra vez")));
    QCOMPARE(linesOf(dir.filePath(QStringLiteral("station-2026-03-10.log"))).size(), 2);
}

// Fourteen days are kept, today's included; older files of the log go when
// the log opens and when the day changes; other files are never touched.
void TestStationLogFile::keepsFourteenDays()
{
    QTemporaryDir dir;
    const QDate today(2026, 3, 20);
    for (int age : {0, 1, 13, 14, 15, 40})
        touch(dir.filePath(StationLogFile::fileNameFor(today.addDays(-age))));
    touch(dir.filePath(QStringLiteral("station-anotado.log")));
    touch(dir.filePath(QStringLiteral("outro-2026-01-01.log")));

    QDateTime now(today, QTime(8, 0));
    StationLogFile log(dir.path(), [&now] { return now; });
    QVERIFY(log.write(QtWarningMsg, "zelpato.app", QStringLiteral("abriu")));
    QStringList expected {StationLogFile::fileNameFor(today), StationLogFile::fileNameFor(today.addDays(-1)),
                          StationLogFile::fileNameFor(today.addDays(-13)), QStringLiteral("station-anotado.log"),
                          QStringLiteral("outro-2026-01-01.log")};
    expected.sort();
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    files.sort();
    QCOMPARE(files, expected);

    // The next day the oldest kept file goes too.
    now = now.addDays(1);
    QVERIFY(log.write(QtWarningMsg, "zelpato.app", QStringLiteral("dia seguinte")));
    QVERIFY(!QFile::exists(dir.filePath(StationLogFile::fileNameFor(today.addDays(-13)))));
    QVERIFY(QFile::exists(dir.filePath(StationLogFile::fileNameFor(today.addDays(1)))));
}

// Which files one opening of the log deletes: only names the log itself
// writes, never today's or a later day's, and never what a clock set a year
// forward or back makes look old.
void TestStationLogFile::cleanUp_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("deleted");

    const QDate today(2026, 3, 20);
    const QString yesterday = StationLogFile::fileNameFor(today.addDays(-1));
    QTest::newRow("fifteen days old") << QStringList {yesterday, "station-2026-03-05.log"} << today
                                      << QStringList {"station-2026-03-05.log"};
    QTest::newRow("a year old") << days(today.addDays(-13), today.addDays(-1)) + QStringList {"station-2025-03-20.log"}
                                << today << QStringList {"station-2025-03-20.log"};
    QTest::newRow("thirteen days old") << QStringList {yesterday, "station-2026-03-07.log"} << today << QStringList();
    QTest::newRow("names the log does not write") << QStringList {yesterday,
                                                                  "station-2026-01-01-copia.log",
                                                                  "station-2026-01-01.log.bak",
                                                                  "station-2026-01-01.log~",
                                                                  "copia-station-2026-01-01.log",
                                                                  "Station-2026-01-01.log",
                                                                  "station-2026-1-1.log",
                                                                  "station-20260101.log",
                                                                  "station-2026-02-30.log",
                                                                  "station-2026-01-01.LOG",
                                                                  "station-anotado.log",
                                                                  "outro-2026-01-01.log"}
                                                  << today << QStringList();
    QTest::newRow("later days") << QStringList {yesterday, "station-2026-03-21.log", "station-2027-03-20.log"} << today
                                << QStringList();

    // The station ran every day up to 2026-03-20. Its clock now says a year
    // later: the last days' files stay, the oldest going as new days are
    // logged, as on any day.
    const QStringList lastFortnight = days(QDate(2026, 3, 7), today);
    QTest::newRow("clock a year forward")
        << lastFortnight << QDate(2027, 3, 20) << QStringList {"station-2026-03-07.log"};
    QTest::newRow("clock a year forward, ten days on")
        << lastFortnight + days(QDate(2027, 3, 20), QDate(2027, 3, 29)) << QDate(2027, 3, 30)
        << days(QDate(2026, 3, 7), QDate(2026, 3, 17));
    QTest::newRow("clock a year forward, a fortnight on")
        << lastFortnight + days(QDate(2027, 3, 20), QDate(2027, 4, 2)) << QDate(2027, 4, 3)
        << days(QDate(2026, 3, 7), QDate(2026, 3, 20)) + QStringList {"station-2027-03-20.log"};
    // A station off for three weeks looks the same, and keeps its last days too.
    QTest::newRow("off for three weeks") << lastFortnight << QDate(2026, 4, 10)
                                         << QStringList {"station-2026-03-07.log"};
    // Its clock says a year earlier: every file is a later day's and stays;
    // the days logged since go as they age.
    QTest::newRow("clock a year back") << lastFortnight << QDate(2025, 3, 20) << QStringList();
    QTest::newRow("clock a year back, three weeks on")
        << lastFortnight + days(QDate(2025, 3, 20), QDate(2025, 4, 9)) << QDate(2025, 4, 10)
        << days(QDate(2025, 3, 20), QDate(2025, 3, 27));
    // The clock is right again: the days logged under the wrong date are old.
    QTest::newRow("clock right again") << lastFortnight + QStringList {"station-2025-03-20.log"} << QDate(2026, 3, 21)
                                       << QStringList {"station-2025-03-20.log", "station-2026-03-07.log"};
}

void TestStationLogFile::cleanUp()
{
    QFETCH(QStringList, existing);
    QFETCH(QDate, today);
    QFETCH(QStringList, deleted);

    QTemporaryDir dir;
    for (const QString &name : qAsConst(existing))
        touch(dir.filePath(name));
    // A folder is never the log's, whatever its name.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("station-2020-01-01.log")));

    StationLogFile log(dir.path(), [today] { return QDateTime(today, QTime(8, 0)); });
    QVERIFY(log.write(QtWarningMsg, "zelpato.app", QStringLiteral("abriu")));

    QStringList expected
        = existing + QStringList {StationLogFile::fileNameFor(today), QStringLiteral("station-2020-01-01.log")};
    for (const QString &name : qAsConst(deleted))
        expected.removeAll(name);
    expected.removeDuplicates();
    expected.sort();
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    files.sort();
    QCOMPARE(files, expected);
}

// The day changes while the station runs, by a jump of the clock: a year
// forward and back again keeps the days logged before, but for the oldest,
// whose place the day logged a year ahead took.
void TestStationLogFile::clockJumpsWhileRunning()
{
    QTemporaryDir dir;
    const QDate today(2026, 3, 20);
    for (const QString &name : days(today.addDays(-13), today.addDays(-1)))
        touch(dir.filePath(name));
    QDateTime now(today, QTime(10, 0));
    StationLogFile log(dir.path(), [&now] { return now; });
    QVERIFY(log.write(QtWarningMsg, "zelpato.app", QStringLiteral("antes")));

    now = now.addYears(1);
    QVERIFY(log.write(QtWarningMsg, "zelpato.app", QStringLiteral("um ano depois")));
    now = QDateTime(today, QTime(10, 5));
    QVERIFY(log.write(QtWarningMsg, "zelpato.app", QStringLiteral("acertado")));

    QStringList expected = days(today.addDays(-12), today) + QStringList {QStringLiteral("station-2027-03-20.log")};
    expected.sort();
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    files.sort();
    QCOMPARE(files, expected);
    QCOMPARE(linesOf(dir.filePath(StationLogFile::fileNameFor(today))).size(), 2);
}

// The log holds what the station did all day: its folder and its files are
// the owner's only, also when an older station made them readable by others.
void TestStationLogFile::ownerOnly()
{
    const QFileDevice::Permissions folderOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    const QFileDevice::Permissions fileOnly
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    const QFileDevice::Permissions shared = fileOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QTemporaryDir dir;
    const QDate today(2026, 3, 20);
    QDateTime now(today, QTime(23, 59));

    // A new folder and file.
    const QString fresh = dir.filePath(QStringLiteral("novo/logs"));
    StationLogFile log(fresh, [&now] { return now; });
    QVERIFY(log.write(QtWarningMsg, "zelpato.app", QStringLiteral("primeira")));
    QCOMPARE(QFile::permissions(fresh), folderOnly);
    QCOMPARE(QFile::permissions(log.currentFile()), fileOnly);
    now = now.addSecs(120);
    QVERIFY(log.write(QtWarningMsg, "zelpato.app", QStringLiteral("dia seguinte")));
    QCOMPARE(QFile::permissions(log.currentFile()), fileOnly);

    // A folder and files an older station left readable by everyone.
    const QString old = dir.filePath(QStringLiteral("antigo"));
    QVERIFY(QDir().mkpath(old));
    QVERIFY(QFile::setPermissions(old,
                                  folderOnly | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther));
    const QStringList files {StationLogFile::fileNameFor(today), StationLogFile::fileNameFor(today.addDays(-1))};
    for (const QString &name : files) {
        touch(QDir(old).filePath(name));
        QVERIFY(QFile::setPermissions(QDir(old).filePath(name), shared));
    }
    now = QDateTime(today, QTime(12, 0));
    StationLogFile again(old, [&now] { return now; });
    QVERIFY(again.write(QtWarningMsg, "zelpato.app", QStringLiteral("outra vez")));
    QCOMPARE(QFile::permissions(old), folderOnly);
    for (const QString &name : files)
        QCOMPARE(QFile::permissions(QDir(old).filePath(name)), fileOnly);
}

void TestStationLogFile::unwritableFolderFailsQuietly()
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("arquivo")));
    StationLogFile log(dir.filePath(QStringLiteral("arquivo/logs")));
    QVERIFY(!log.write(QtWarningMsg, "zelpato.app", QStringLiteral("perdido")));
}

QTEST_GUILESS_MAIN(TestStationLogFile)
#include "tst_stationlogfile.moc"
