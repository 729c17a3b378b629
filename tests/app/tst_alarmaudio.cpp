#include <algorithm>
#include <memory>

#include <QDateTime>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "app/mainwindow.h"
#include "services.h"
#include "windowfixture.h"

namespace {

constexpr int kRate = 8000; // recorded samples per second (mono)
constexpr int kWindowMs = 10; // loudness is judged per 10 ms
constexpr qint16 kSoundPeak = 6000; // the alarm peaks at about 22,000
constexpr qint16 kSilencePeak = 300;

// The null sink's monitor, recorded by parec from the moment it starts. The
// time of each sample is anchored on the arrival of the data: of all chunks,
// the one that arrived soonest after its samples were due gives the start.
class SinkRecorder
{
public:
    bool start(const QString &server)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), server);
        m_parec.setProcessEnvironment(env);
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("-d"), QStringLiteral("zelpato.monitor"), QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                       QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--latency-msec=20")});
        return m_parec.waitForStarted(5000) && QTest::qWaitFor([this] { return m_samples.size() > kRate / 10; }, 10000);
    }
    ~SinkRecorder()
    {
        m_parec.kill();
        m_parec.waitForFinished(2000);
    }

    // Epoch milliseconds of the first 10 ms window louder than the sound
    // threshold at or after `fromMs`, or -1.
    qint64 onsetAfter(qint64 fromMs) const
    {
        for (int i = indexAt(fromMs); i + windowSamples() <= m_samples.size(); i += windowSamples()) {
            if (peak(i, windowSamples()) > kSoundPeak)
                return timeOf(i);
        }
        return -1;
    }
    // The loudest sample between two moments (both recorded).
    qint16 peakBetween(qint64 fromMs, qint64 toMs) const
    {
        const int from = indexAt(fromMs);
        return peak(from, indexAt(toMs) - from);
    }
    qint64 recordedUntil() const { return timeOf(m_samples.size()); }

private:
    static int windowSamples() { return kRate * kWindowMs / 1000; }
    void read()
    {
        m_pending += m_parec.readAllStandardOutput();
        const int whole = m_pending.size() / 2;
        for (int i = 0; i < whole; ++i)
            m_samples.append(qint16(quint8(m_pending.at(2 * i)) | (quint8(m_pending.at(2 * i + 1)) << 8)));
        m_pending.remove(0, whole * 2);
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(m_samples.size()) * 1000 / kRate;
        m_startMs = m_startMs == 0 ? start : std::min(m_startMs, start);
    }
    int indexAt(qint64 ms) const
    {
        return int(std::clamp<qint64>((ms - m_startMs) * kRate / 1000, 0, m_samples.size()));
    }
    qint64 timeOf(int index) const { return m_startMs + qint64(index) * 1000 / kRate; }
    qint16 peak(int from, int count) const
    {
        qint16 loudest = 0;
        for (int i = from; i < from + count && i < m_samples.size(); ++i)
            loudest = std::max<qint16>(loudest, qint16(std::abs(int(m_samples.at(i)))));
        return loudest;
    }

    QProcess m_parec;
    QByteArray m_pending;
    QVector<qint16> m_samples;
    qint64 m_startMs = 0;
};

// The start of the first second at or after `ms` whose seconds are a
// multiple of 15: when a tick may start the alarm.
qint64 firstDueSecond(qint64 ms)
{
    qint64 second = ms / 1000 * 1000;
    while (QDateTime::fromMSecsSinceEpoch(second).time().second() % 15 != 0)
        second += 1000;
    return second;
}

} // namespace

// The alarm as the operator hears it: a real station window plays into a
// PulseAudio null sink of this test's own, and the sink's monitor is
// recorded. After a minute of idling (the morning's first order), the
// alarm must sound within a second of its due second, stop when the order
// is approved, and be as prompt again after another idle minute. A broker
// node and a development platform of its own keep it apart from the other
// tests, so it runs beside them.
class TestAlarmAudio : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void ringsOnTimeAfterIdleMinutes();

private:
    bool runServices(const QString &script);
    // Announces a new order and checks the ring that follows; its number.
    int ringForNewOrder(const char *when);

    QTemporaryDir m_run;
    QString m_pulseServer;
    std::unique_ptr<RabbitNode> m_node;
    bool m_nodeStarted = false;
    WindowFixture m_fixture;
    std::unique_ptr<SinkRecorder> m_recorder;
};

// The test's own sound server and node live under its run folder.
bool TestAlarmAudio::runServices(const QString &script)
{
    return runServiceScript(script, testBrokerPort(), m_run.path(), 120000);
}

void TestAlarmAudio::initTestCase()
{
    QVERIFY(m_run.isValid());
    QVERIFY2(runServices(QStringLiteral("start_pulseaudio")),
             "PulseAudio could not start (scripts/setup installs pulseaudio and pulseaudio-utils)");
    m_pulseServer = QStringLiteral("unix:%1/pulse/native").arg(m_run.path());
    // Read by the station's sound pipeline when the player is made.
    qputenv("PULSE_SERVER", m_pulseServer.toUtf8());

    m_node = std::make_unique<RabbitNode>(testBrokerPort(), m_run.path());
    m_nodeStarted = m_node->start();
    QVERIFY2(m_nodeStarted, "the test's RabbitMQ node did not start");

    QString error;
    QVERIFY2(m_fixture.start(&error, true), qPrintable(error));
    // Only the test's orders wait.
    QVERIFY2(m_fixture.beginCase(&error), qPrintable(error));

    m_recorder = std::make_unique<SinkRecorder>();
    QVERIFY2(m_recorder->start(m_pulseServer), "parec could not record the null sink's monitor");
}

void TestAlarmAudio::cleanupTestCase()
{
    m_fixture.endCase();
    m_recorder.reset();
    m_fixture.stop();
    if (m_nodeStarted)
        m_node->stop();
    runServices(QStringLiteral("stop_pulseaudio"));
}

int TestAlarmAudio::ringForNewOrder(const char *when)
{
    // Announced well inside a 15 s period, so that the first due second is
    // the next multiple of 15 and not one whose last ticks have just passed.
    const bool placed = QTest::qWaitFor(
        [] {
        const int phase = QTime::currentTime().second() % 15;
        return phase >= 3 && phase <= 9;
        },
        16000);
    Q_UNUSED(placed)
    const int order = m_fixture.platform().createOrder();
    const QString announced = QStringLiteral("pedido_novo:42:%1").arg(order);
    if (!QTest::qWaitFor([&] { return spyHas(m_fixture.processed(), announced); }, 10000)) {
        qWarning("%s: the station never processed %s", when, qPrintable(announced));
        return 0;
    }
    const qint64 processed = QDateTime::currentMSecsSinceEpoch();
    const qint64 due = firstDueSecond(processed);
    // Heard within a second of its due second; waiting past the next due
    // second would mean a ring was missed.
    qint64 onset = -1;
    const bool decided = QTest::qWaitFor(
        [&] {
        onset = m_recorder->onsetAfter(processed);
        return onset >= 0 || m_recorder->recordedUntil() > due + 16000;
        },
        40000);
    Q_UNUSED(decided) // a sound never heard is reported below
    if (onset < 0 || onset - due >= 1000) {
        qWarning("%s: processed at %lld, due second at %lld, sound at %lld", when, processed, due, onset);
        return 0;
    }
    qDebug("%s: the alarm sounded %lld ms into its due second", when, onset - due);
    return order;
}

void TestAlarmAudio::ringsOnTimeAfterIdleMinutes()
{
    MainWindow *window = m_fixture.createStation();
    QVERIFY(QTest::qWaitFor([window] { return window->isInitialised(); }, 20000));
    QVERIFY(QTest::qWaitFor([window] { return window->receiver()->isConnected(); }, 20000));
    const qint64 loggedIn = QDateTime::currentMSecsSinceEpoch();

    QTest::qWait(60000);
    // Nothing rang while the station idled.
    QVERIFY(m_recorder->peakBetween(loggedIn, QDateTime::currentMSecsSinceEpoch()) < kSilencePeak);

    const int first = ringForNewOrder("first order after an idle minute");
    QVERIFY(first > 0);

    // Approved elsewhere: silent from the next tick on, through the next
    // due second.
    devplatform::DevPlatform &platform = m_fixture.platform().platform();
    QVERIFY(platform.setOrderStatus(first, 1));
    const QString approved = QStringLiteral("aprovado:42:%1").arg(first);
    QVERIFY(QTest::qWaitFor([&] { return spyHas(m_fixture.processed(), approved); }, 10000));
    const qint64 silentFrom = QDateTime::currentMSecsSinceEpoch() + 1000;
    QVERIFY(QTest::qWaitFor([&] { return m_recorder->recordedUntil() > silentFrom + 16000; }, 30000));
    const qint16 afterApproval = m_recorder->peakBetween(silentFrom, silentFrom + 16000);
    QVERIFY2(afterApproval < kSilencePeak, qPrintable(QString::number(afterApproval)));

    // Another idle minute since the alarm stopped.
    QTest::qWait(int(std::max<qint64>(0, silentFrom + 59000 - QDateTime::currentMSecsSinceEpoch())));
    const int second = ringForNewOrder("second order after another idle minute");
    QVERIFY(second > 0);
    QVERIFY(platform.setOrderStatus(second, 1));
}

QTEST_MAIN(TestAlarmAudio)
#include "tst_alarmaudio.moc"
