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

} // namespace

// The station's daily log file: the line's shape, a new file each day and
// the files older than the days kept deleted, on a clock of the test's.
class TstStationLogFile : public QObject
{
    Q_OBJECT

private slots:
    void lineHasTimeLevelAndCategory_data();
    void lineHasTimeLevelAndCategory();
    void newFileEachDay();
    void keepsFourteenDays();
    void unwritableFolderFailsQuietly();
};

void TstStationLogFile::lineHasTimeLevelAndCategory_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("level");
    QTest::newRow("debug") << int(QtDebugMsg) << "debug";
    QTest::newRow("info") << int(QtInfoMsg) << "info";
    QTest::newRow("warning") << int(QtWarningMsg) << "warning";
    QTest::newRow("critical") << int(QtCriticalMsg) << "critical";
}

void TstStationLogFile::lineHasTimeLevelAndCategory()
{
    QFETCH(int, type);
    QFETCH(QString, level);
    QTemporaryDir dir;
    const QDateTime when(QDate(2026, 3, 9), QTime(12, 0, 7, 42));
    StationLogFile log(dir.path(), [when] { return when; });
    QVERIFY(log.write(QtMsgType(type), "zelpato.shop", QStringLiteral("leitura do status falhou")));
    QCOMPARE(log.currentFile(), dir.filePath(QStringLiteral("station-2026-03-09.log")));
    QCOMPARE(linesOf(log.currentFile()),
             QStringList{QStringLiteral("2026-03-09 12:00:07.042 %1 zelpato.shop: leitura do status falhou").arg(level)});
}

void TstStationLogFile::newFileEachDay()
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
void TstStationLogFile::keepsFourteenDays()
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
    QStringList expected{StationLogFile::fileNameFor(today), StationLogFile::fileNameFor(today.addDays(-1)),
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

void TstStationLogFile::unwritableFolderFailsQuietly()
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("arquivo")));
    StationLogFile log(dir.filePath(QStringLiteral("arquivo/logs")));
    QVERIFY(!log.write(QtWarningMsg, "zelpato.app", QStringLiteral("perdido")));
}

QTEST_GUILESS_MAIN(TstStationLogFile)
#include "tst_stationlogfile.moc"
