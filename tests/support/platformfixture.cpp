/*
 * Runs an in-process development platform for tests and queries what it recorded. start() creates
 * the platform on a free loopback port and switches the process into development mode against it.
 * It also installs a message handler that collects zelpato.platform lines into a mutex-guarded
 * list, which clear() empties together with the request log and faults. Request queries filter the
 * platform's log by method and path prefix, and calls() keeps only authenticated, unfaulted ones.
 * Fault helpers script answers per path, and the announcing helpers switch the platform's
 * publisher hook between the broker publisher and none.
 */
#include "platformfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QtGlobal>

#include "brokerpeer.h"
#include "devplatform/brokerpublisher.h"
#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"
#include "station/stationconfig.h"
#include "stationfiles.h"

namespace {

// Guards capturedLines, which the handler appends to from whichever thread logs and which
// logLines() and clear() read.
QMutex logMutex;
QStringList capturedLines;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category pointer may be null, so it is checked before comparing. Only this category is
    // kept, but every message still goes on to the earlier handler.
    if (context.category && qstrcmp(context.category, "zelpato.platform") == 0) {
        QMutexLocker locker(&logMutex);
        capturedLines.append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// The request paths as the platform matches its faults: with or without
// the leading "/prj".
bool under(const devplatform::RecordedRequest &request, const QString &path)
{
    // Example: "/prj/api/orders" with path "/api/orders" fails the first test, but mid(4) gives
    // "/api/orders", which matches. An empty path matches every request.
    return request.path.startsWith(path)
        || (request.path.startsWith(QLatin1String("/prj/")) && request.path.mid(4).startsWith(path));
}

} // namespace

QJsonDocument callAndWait(const ApiCall &call)
{
    QJsonDocument result;
    bool answered = false;
    QObject context;
    sendCall(call, &context, [&](const QJsonDocument &reply) {
        result = reply;
        answered = true;
    });
    // A timeout yields a null document even if a reply arrives later.
    return QTest::qWaitFor([&] { return answered; }, 15000) ? result : QJsonDocument();
}

void enterDevelopmentMode(quint16 port, const QString &apiKey)
{
    // Set before anything else so the request core's next request already uses this port.
    qputenv("ZELPATO_DEV_PORT", QByteArray::number(port));
    StationSettings &settings = stationSettings();
    // Builds the development-mode config form's lines, joins them and parses them back as the
    // station reads a config file. The API key override is applied afterwards, so it wins over the
    // form's key.
    applyStationConfig(splitConfigLines(configFileLines(developmentConfigForm()).join(QString()).toUtf8()), settings);
    if (!apiKey.isEmpty())
        settings.apiKey = apiKey;
    // The platform client takes the settings last, once the key is final.
    applyPlatformSettings(settings, platformClient());
}

PlatformFixture::PlatformFixture() = default;

PlatformFixture::~PlatformFixture()
{
    stop();
}

bool PlatformFixture::start(QString *error, const QString &seedFile)
{
    devplatform::Options options;
    options.address = QStringLiteral("127.0.0.1");
    // Port 0 lets the system choose; port() asks the platform for the one it got.
    options.port = 0;
    options.seedFile = seedFile;
    m_platform = std::make_unique<devplatform::DevPlatform>(options);
    if (!m_platform->start()) {
        *error = m_platform->errorString();
        return false;
    }
    // Must come after start() succeeded, because port() and apiKey() read the running platform.
    enterDevelopmentMode();
    // The handler is installed once; later starts find previousHandler set and skip.
    if (!previousHandler)
        previousHandler = qInstallMessageHandler(captureMessage);
    return true;
}

// The platform's server threads call the announcer: the hook goes first.
void PlatformFixture::stop()
{
    if (!m_platform)
        return;
    m_platform->setPublisher({});
    m_platform->stop();
    // m_platform is kept after stopping, so queries of its state and log still work, and a
    // repeated stop() runs these steps again.
    m_announcer.reset();
}

quint16 PlatformFixture::port() const
{
    // Requires a successful start(); before that m_platform is null.
    return m_platform->port();
}

QString PlatformFixture::apiKey() const
{
    // Read from the platform's current state, so a key changed there is reflected here.
    return restaurant().value(QStringLiteral("api_key")).toString();
}

void PlatformFixture::enterDevelopmentMode() const
{
    ::enterDevelopmentMode(port(), apiKey());
}

QList<devplatform::RecordedRequest> PlatformFixture::requests(const QString &method, const QString &path) const
{
    QList<devplatform::RecordedRequest> found;
    for (const devplatform::RecordedRequest &request : m_platform->requests()) {
        // An empty method matches every method; the path test follows under().
        if ((method.isEmpty() || request.method == method) && under(request, path))
            found.append(request);
    }
    return found;
}

QList<devplatform::RecordedRequest> PlatformFixture::calls(const QString &method, const QString &path) const
{
    QList<devplatform::RecordedRequest> served;
    for (const devplatform::RecordedRequest &request : requests(method, path)) {
        // Drops requests without credentials (challenged ones) and those a scripted fault
        // answered.
        if (request.headers.contains(QStringLiteral("authorization")) && !request.faulted)
            served.append(request);
    }
    return served;
}

QJsonObject PlatformFixture::lastBody(const QString &method, const QString &path) const
{
    const QList<devplatform::RecordedRequest> found = calls(method, path);
    // A body that is not a JSON object gives an empty object, the same as no call.
    return found.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(found.last().body).object();
}

devplatform::RecordedRequest PlatformFixture::lastAuthenticated() const
{
    const QList<devplatform::RecordedRequest> all = m_platform->requests();
    // Walks from the newest request back to the oldest.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->headers.contains(QStringLiteral("authorization")))
            return *it;
    }
    // A default record when no request carried credentials.
    return devplatform::RecordedRequest();
}

QStringList PlatformFixture::paths() const
{
    QStringList paths;
    for (const devplatform::RecordedRequest &request : m_platform->requests())
        paths.append(request.path);
    return paths;
}

QList<QJsonObject> PlatformFixture::statusWrites() const
{
    QList<QJsonObject> writes;
    // Uses requests(), not calls(), so faulted and unauthenticated writes are included too.
    for (const devplatform::RecordedRequest &request :
         requests(QStringLiteral("PUT"), QStringLiteral("/api/orders/orderstatus")))
        writes.append(QJsonDocument::fromJson(request.body).object());
    return writes;
}

void PlatformFixture::failPath(const QString &path, int count, int status)
{
    devplatform::Fault fault;
    fault.path = path;
    fault.status = status;
    // The failure body is fixed; only the status and count vary.
    fault.body = "{\"status\":false}";
    fault.count = count;
    m_platform->addFault(fault);
}

void PlatformFixture::answerPath(const QString &path, const QByteArray &body, int status)
{
    devplatform::Fault fault;
    fault.path = path;
    fault.status = status;
    fault.body = body;
    // No count is set here, so the fault keeps whatever default count the platform gives it.
    m_platform->addFault(fault);
}

void PlatformFixture::delayPath(const QString &path, int delayMs, int count)
{
    devplatform::Fault fault;
    fault.path = path;
    // Only the delay is set, so the request is served late rather than failed.
    fault.delayMs = delayMs;
    fault.count = count;
    m_platform->addFault(fault);
}

void PlatformFixture::holdPath(const QString &path, int holdMs, int count)
{
    devplatform::Fault fault;
    fault.path = path;
    // holdMs instead of delayMs: served at once, with the answer sent late.
    fault.holdMs = holdMs;
    fault.count = count;
    m_platform->addFault(fault);
}

void PlatformFixture::clear()
{
    m_platform->clearRequests();
    m_platform->clearFaults();
    // Only the log list needs the lock; the platform calls come first.
    QMutexLocker locker(&logMutex);
    capturedLines.clear();
}

QJsonObject PlatformFixture::restaurant() const
{
    return m_platform->state().value(QStringLiteral("restaurant")).toObject();
}

QJsonObject PlatformFixture::itemWhere(const QString &key, const QJsonValue &value) const
{
    for (const QJsonValue &item : m_platform->state().value(QStringLiteral("items")).toArray()) {
        // The first item whose field equals the value wins; an empty object when none does.
        if (item.toObject().value(key) == value)
            return item.toObject();
    }
    return QJsonObject();
}

QJsonObject PlatformFixture::item(int idCardapio) const
{
    return itemWhere(QStringLiteral("id_cardapio"), idCardapio);
}

QJsonObject PlatformFixture::itemByCode(const QString &code) const
{
    return itemWhere(QStringLiteral("id"), code);
}

QJsonObject PlatformFixture::itemByPrice(int idPrecoItem) const
{
    return itemWhere(QStringLiteral("id_precoitem"), idPrecoItem);
}

int PlatformFixture::itemCount() const
{
    // Zero when the state has no items array.
    return m_platform->state().value(QStringLiteral("items")).toArray().size();
}

bool PlatformFixture::announceOrders(int timeoutMs)
{
    devplatform::BrokerOptions broker;
    broker.host = QStringLiteral("127.0.0.1");
    broker.port = testBrokerPort();
    m_announcer = std::make_unique<devplatform::BrokerPublisher>(broker);
    m_announcer->start();
    // On timeout the publisher is kept but no hook is set, so nothing is announced.
    if (!QTest::qWaitFor([this] { return m_announcer->isReady(); }, timeoutMs))
        return false;
    setAnnouncing(true);
    return true;
}

void PlatformFixture::setAnnouncing(bool on)
{
    devplatform::BrokerPublisher *announcer = m_announcer.get();
    // Without a publisher the hook is cleared even when asked to turn announcing on. The lambda
    // holds a raw pointer, which stays valid because stop() clears the hook before resetting
    // m_announcer.
    if (on && announcer)
        m_platform->setPublisher([announcer](const QByteArray &message) { announcer->post(message); });
    else
        m_platform->setPublisher({});
}

int PlatformFixture::createOrder(const QJsonObject &fields)
{
    return m_platform->createOrder(fields);
}

int PlatformFixture::createSilentOrder(const QJsonObject &fields)
{
    setAnnouncing(false);
    const int number = m_platform->createOrder(fields);
    // Turns announcing back on afterwards whatever it was before; with no publisher this still
    // leaves no hook.
    setAnnouncing(true);
    return number;
}

bool PlatformFixture::settleWaitingOrders()
{
    setAnnouncing(false);
    bool settled = true;
    for (const QJsonValue &value : m_platform->state().value(QStringLiteral("orders")).toArray()) {
        const QJsonObject order = value.toObject();
        // setOrderStatus is called before "&& settled", so every waiting order is approved even
        // after one approval fails. Example: results false then true leave settled false, but both
        // calls run.
        if (order.value(QStringLiteral("status")).toInt() == 0)
            settled = m_platform->setOrderStatus(order.value(QStringLiteral("id_pedido")).toInt(), 1) && settled;
    }
    setAnnouncing(true);
    return settled;
}

void PlatformFixture::takeRestaurantRecord() const
{
    const QJsonObject seeded = restaurant();
    // Writes straight into the platform client's restaurant record, replacing only these six
    // fields.
    RestaurantInfo &info = platformClient().restaurant;
    info.nome = seeded.value(QStringLiteral("nome_da_pizzaria")).toString();
    info.endereco = seeded.value(QStringLiteral("endereco")).toString();
    info.bairro = seeded.value(QStringLiteral("bairro")).toString();
    info.cidade = seeded.value(QStringLiteral("cidade")).toString();
    info.fone1 = seeded.value(QStringLiteral("fone1")).toString();
    info.cnpj = seeded.value(QStringLiteral("cnpj")).toString();
}

QStringList PlatformFixture::logLines()
{
    QMutexLocker locker(&logMutex);
    // Returns a copy taken under the lock.
    return capturedLines;
}
