#include <algorithm>
#include <memory>

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/mainwindow.h"
#include "devplatform.h"
#include "devplatform/brokerpublisher.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"

#include "brokerpeer.h"
#include "windowtestsupport.h"

namespace {

constexpr int kRate = 8000;               // recorded samples per second (mono)
constexpr int kWindowMs = 10;             // loudness is judged per 10 ms
constexpr qint16 kSoundPeak = 6000;       // the alarm peaks at about 22,000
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
        m_parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("zelpato.monitor"),
                                                 QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                                 QStringLiteral("--channels=1"), QStringLiteral("--rate=%1").arg(kRate),
                                                 QStringLiteral("--latency-msec=20")});
        return m_parec.waitForStarted(5000)
            && QTest::qWaitFor([this] { return m_samples.size() > kRate / 10; }, 10000);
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
class TstAlarmAudio : public QObject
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
    bool m_nodeStarted = false;
    std::unique_ptr<devplatform::DevPlatform> m_platform;
    std::unique_ptr<devplatform::BrokerPublisher> m_announcer;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_processed;
    std::unique_ptr<SinkRecorder> m_recorder;
};

bool TstAlarmAudio::runServices(const QString &script)
{
    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELPATO_RUN"), m_run.path());
    env.insert(QStringLiteral("ZELPATO_AMQP_PORT"), QString::number(BrokerPeer::brokerPort()));
    env.remove(QStringLiteral("ZELPATO_RABBIT_NODE"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    bash.setProcessEnvironment(env);
    bash.setProcessChannelMode(QProcess::MergedChannels);
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("source '%1/scripts/lib/services.sh' && %2")
                                                                   .arg(QStringLiteral(ZELPATO_SOURCE_DIR), script)});
    const bool done = bash.waitForFinished(120000) && bash.exitCode() == 0;
    if (!done)
        qWarning("%s", bash.readAll().constData());
    return done;
}

void TstAlarmAudio::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(m_run.isValid());
    QVERIFY2(runServices(QStringLiteral("start_pulseaudio")),
             "PulseAudio could not start (scripts/setup installs pulseaudio and pulseaudio-utils)");
    m_pulseServer = QStringLiteral("unix:%1/pulse/native").arg(m_run.path());
    // Read by the station's sound pipeline when the player is made.
    qputenv("PULSE_SERVER", m_pulseServer.toUtf8());

    // The broker node runs as the rabbitmq user, which must reach its folder.
    QVERIFY(QFile::setPermissions(m_run.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                    | QFileDevice::ReadOther | QFileDevice::ExeOther));
    m_nodeStarted = runServices(QStringLiteral("start_rabbitmq"));
    QVERIFY2(m_nodeStarted, "the test's RabbitMQ node did not start");

    bool ok = false;
    const int port = qEnvironmentVariableIntValue("ZELPATO_DEV_PORT", &ok);
    QVERIFY2(ok && port > 0 && port < 65536, "ZELPATO_DEV_PORT is not set to a port");
    devplatform::Options options;
    options.port = quint16(port);
    m_platform = std::make_unique<devplatform::DevPlatform>(options);
    QVERIFY2(m_platform->start(), qPrintable(m_platform->errorString()));
    // Only the test's orders wait.
    const QJsonArray orders = m_platform->state().value(QStringLiteral("orders")).toArray();
    for (const QJsonValue &order : orders) {
        if (order.toObject().value(QStringLiteral("status")).toInt() == 0)
            QVERIFY(m_platform->setOrderStatus(order.toObject().value(QStringLiteral("id_pedido")).toInt(), 1));
    }
    devplatform::BrokerOptions broker;
    broker.host = QStringLiteral("127.0.0.1");
    broker.port = BrokerPeer::brokerPort();
    m_announcer = std::make_unique<devplatform::BrokerPublisher>(broker);
    m_announcer->start();
    QVERIFY(QTest::qWaitFor([this] { return m_announcer->isReady(); }, 20000));
    devplatform::BrokerPublisher *announcer = m_announcer.get();
    m_platform->setPublisher([announcer](const QByteArray &message) { announcer->post(message); });

    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(m_work->path()));
    ConfigForm form;
    form.user = devplatform::DevPlatform::demoUser();
    form.password = devplatform::DevPlatform::demoPassword();
    form.hostname = QStringLiteral("localhost");
    form.brokerUser = QStringLiteral("guest");
    form.brokerPassword = QStringLiteral("guest");
    form.virtualHost = QStringLiteral("/");
    form.brokerPort = QString::number(BrokerPeer::brokerPort());
    form.apiKey = devplatform::DevPlatform::demoApiKey();
    QVERIFY(saveConfigFile(QString::fromLatin1(kConfigFileName), form));
    const QString assets = QStringLiteral(ZELPATO_SOURCE_DIR "/assets");
    QVERIFY(copyFolder(assets + QStringLiteral("/sound"), m_work->filePath(QStringLiteral("sound"))));
    QVERIFY(copyFolder(assets + QStringLiteral("/images"), m_work->filePath(QStringLiteral("images"))));

    m_recorder = std::make_unique<SinkRecorder>();
    QVERIFY2(m_recorder->start(m_pulseServer), "parec could not record the null sink's monitor");
}

void TstAlarmAudio::cleanupTestCase()
{
    m_processed.reset();
    m_window.reset();
    m_recorder.reset();
    if (m_platform) {
        m_platform->setPublisher({});
        m_platform->stop();
    }
    m_announcer.reset();
    if (m_nodeStarted)
        runServices(QStringLiteral("stop_rabbitmq"));
    runServices(QStringLiteral("stop_pulseaudio"));
}

int TstAlarmAudio::ringForNewOrder(const char *when)
{
    // Announced well inside a 15 s period, so that the first due second is
    // the next multiple of 15 and not one whose last ticks have just passed.
    const bool placed = QTest::qWaitFor([] {
        const int phase = QTime::currentTime().second() % 15;
        return phase >= 3 && phase <= 9;
    }, 16000);
    Q_UNUSED(placed)
    const int order = m_platform->createOrder();
    const QString announced = QStringLiteral("pedido_novo:42:%1").arg(order);
    if (!QTest::qWaitFor([&] { return spyHas(*m_processed, announced); }, 10000)) {
        qWarning("%s: the station never processed %s", when, qPrintable(announced));
        return 0;
    }
    const qint64 processed = QDateTime::currentMSecsSinceEpoch();
    const qint64 due = firstDueSecond(processed);
    // Heard within a second of its due second; waiting past the next due
    // second would mean a ring was missed.
    qint64 onset = -1;
    const bool decided = QTest::qWaitFor([&] {
        onset = m_recorder->onsetAfter(processed);
        return onset >= 0 || m_recorder->recordedUntil() > due + 16000;
    }, 40000);
    Q_UNUSED(decided)   // a sound never heard is reported below
    if (onset < 0 || onset - due >= 1000) {
        qWarning("%s: processed at %lld, due second at %lld, sound at %lld", when, processed, due, onset);
        return 0;
    }
    qDebug("%s: the alarm sounded %lld ms into its due second", when, onset - due);
    return order;
}

void TstAlarmAudio::ringsOnTimeAfterIdleMinutes()
{
    m_window = std::make_unique<MainWindow>();
    m_processed = std::make_unique<QSignalSpy>(m_window.get(), &MainWindow::messageProcessed);
    m_window->startReceiver();
    m_window->show();
    QVERIFY(QTest::qWaitFor([this] { return m_window->isInitialised(); }, 20000));
    QVERIFY(QTest::qWaitFor([this] { return m_window->receiver()->isConnected(); }, 20000));
    const qint64 loggedIn = QDateTime::currentMSecsSinceEpoch();

    QTest::qWait(60000);
    // Nothing rang while the station idled.
    QVERIFY(m_recorder->peakBetween(loggedIn, QDateTime::currentMSecsSinceEpoch()) < kSilencePeak);

    const int first = ringForNewOrder("first order after an idle minute");
    QVERIFY(first > 0);

    // Approved elsewhere: silent from the next tick on, through the next
    // due second.
    QVERIFY(m_platform->setOrderStatus(first, 1));
    const QString approved = QStringLiteral("aprovado:42:%1").arg(first);
    QVERIFY(QTest::qWaitFor([&] { return spyHas(*m_processed, approved); }, 10000));
    const qint64 silentFrom = QDateTime::currentMSecsSinceEpoch() + 1000;
    QVERIFY(QTest::qWaitFor([&] { return m_recorder->recordedUntil() > silentFrom + 16000; }, 30000));
    const qint16 afterApproval = m_recorder->peakBetween(silentFrom, silentFrom + 16000);
    QVERIFY2(afterApproval < kSilencePeak, qPrintable(QString::number(afterApproval)));

    // Another idle minute since the alarm stopped.
    QTest::qWait(int(std::max<qint64>(0, silentFrom + 59000 - QDateTime::currentMSecsSinceEpoch())));
    const int second = ringForNewOrder("second order after another idle minute");
    QVERIFY(second > 0);
    QVERIFY(m_platform->setOrderStatus(second, 1));
}

QTEST_MAIN(TstAlarmAudio)
#include "tst_alarmaudio.moc"
