/*
 * Checks, from the command line and one after another, what the station needs to start, each check
 * giving a CheckItem that checkLine turns into one line of text. checkStation reads the
 * configuration first, since loading it fills the shared settings the later checks read; only when
 * it is complete do the platform log-in, broker and printer checks run, and the merchant id from
 * the log-in feeds the broker's lane checks. Assets and internet are checked in either case. Every
 * asynchronous answer is waited for with waitFor, which runs a local event loop until a condition
 * holds or a timeout ends it.
 */
#include "app/stationcheck.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqpqueue.h"
#include "amqp/brokertls.h"
#include "app/assets.h"
#include "orders/printjobs.h"
#include "orders/printwatch.h"
#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"
#include "station/brokerpublisher.h"
#include "station/brokeroptions.h"
#include "station/connectivity.h"
#include "station/stationconfig.h"
#include "station/stationmessages.h"

namespace {

// Each broker step waits up to 10 s; connecting waits this once per broker node.
constexpr int kBrokerTimeoutMs = 10000;

// Runs the event loop until `done` holds or the time is up. The check is a
// command-line run without a window, timers or broker consumers of its own:
// it asks one thing at a time, and nothing else can run inside this wait.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    // A condition already true returns without running an event loop.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    // The loop quits only from this poll, so a condition met inside the loop is seen at the next
    // 20 ms tick.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(20);
    // On timeout the loop just ends; done() is read once more below, so a condition met at the
    // last moment still counts.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

CheckItem checkConfiguration()
{
    // Each item starts as a failure; only the path that reaches the end sets ok.
    CheckItem item {QStringLiteral("configuração"), false, QString()};
    // The file is looked for in the current directory, and its full path goes into every detail so
    // the operator sees which file was meant.
    const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(kConfigFileName));
    if (!QFileInfo::exists(path)) {
        item.detail = QStringLiteral("%1 não encontrado").arg(path);
        return item;
    }
    // Besides reading the file, this fills stationSettings() and platformClient(), which every
    // later check reads.
    if (!loadStationSettings(QString::fromLatin1(kConfigFileName), stationSettings(), platformClient())) {
        item.detail = QStringLiteral("%1 não pode ser lido").arg(path);
        return item;
    }
    const StationSettings &settings = stationSettings();
    // All gaps go in one line: with no user and no API key the detail ends "falta usuário, chave
    // de API".
    QStringList missing;
    if (settings.user.isEmpty())
        missing << QStringLiteral("usuário");
    if (settings.pass.isEmpty())
        missing << QStringLiteral("senha (ausente ou não decifrada)");
    if (settings.servername.isEmpty())
        missing << QStringLiteral("servidor");
    if (settings.userbroker.isEmpty())
        missing << QStringLiteral("usuário do broker");
    if (settings.passbroker.isEmpty())
        missing << QStringLiteral("senha do broker (ausente ou não decifrada)");
    if (settings.apiKey.isEmpty())
        missing << QStringLiteral("chave de API");
    if (!missing.isEmpty()) {
        item.detail = QStringLiteral("%1: falta %2").arg(path, missing.join(QStringLiteral(", ")));
        return item;
    }
    item.ok = true;
    item.detail = QStringLiteral("%1 lido (usuário %2, servidor %3)").arg(path, settings.user, settings.servername);
    return item;
}

CheckItem checkPlatform(int *restaurant)
{
    CheckItem item {QStringLiteral("plataforma"), false, QString()};
    const StationSettings &settings = stationSettings();
    // The log-in goes through the request core like the station's own; the
    // answer is waited for here, as the broker's and the probe's are.
    QJsonDocument reply;
    bool answered = false;
    const QObject asker; // drops an answer that comes after the wait gave up
    sendCall(getMerchantIdCall(settings.user, passwordDigest(settings.pass)), &asker, [&](const QJsonDocument &answer) {
        reply = answer;
        answered = true;
    });
    // The call gets its whole apiRequestTimeoutMs plus one second before the wait gives up.
    waitFor([&] { return answered; }, apiRequestTimeoutMs + 1000);
    // A null reply covers both an answer that never came and a call that failed.
    if (reply.isNull()) {
        item.detail = QStringLiteral("%1 não respondeu ou recusou o pedido (veja o log)").arg(settings.servername);
        return item;
    }
    const QJsonObject record = reply.object();
    // A missing id_pizzaria reads as 0 by toInt, so a reply without it counts as a refused log-in
    // too.
    if (record.value(QStringLiteral("id_pizzaria")).toInt() == 0) {
        item.detail = QStringLiteral("log-in recusado para %1 (usuário ou senha)").arg(settings.user);
        return item;
    }
    item.ok = true;
    *restaurant = record.value(QStringLiteral("id_pizzaria")).toInt();
    item.detail = QStringLiteral("log-in aceito: %1").arg(record.value(QStringLiteral("nome_da_pizzaria")).toString());
    return item;
}

// Waits for one step of the broker check: `done` set, or an error reported.
bool brokerStep(const bool &done, const QString &error)
{
    // An error ends the wait early but still gives false; only a set `done` gives true.
    return waitFor([&] { return done || !error.isEmpty(); }, kBrokerTimeoutMs) && done;
}

// In lane mode, what the restaurant's broker user may do: bind a queue of
// its own to its restaurant's exchange (it must), and publish on "logs" (it
// must not: whoever may publish there speaks for every restaurant). The probe
// sent on "logs", if the broker takes it, is a word no station acts on.
CheckItem checkLanePermissions(AmqpClient &client, int restaurant)
{
    CheckItem item {QStringLiteral("permissões do broker"), false, QString()};
    // With no merchant id there is no lane exchange to bind to.
    if (restaurant == 0) {
        item.detail = QStringLiteral("sem restaurante (o log-in na plataforma falhou): a faixa não pôde ser provada");
        return item;
    }
    QString error;
    bool bound = false;
    AmqpQueue *queue = client.createQueue();
    QObject::connect(queue, &AmqpQueue::error, &client, [&error](const QString &message) { error = message; });
    // Declaring and binding are chained: the bind is sent only once the broker has declared the
    // queue, and only a finished bind sets `bound`.
    QObject::connect(queue, &AmqpQueue::declared, &client, [&] { queue->bind(laneExchange(restaurant), QString()); });
    QObject::connect(queue, &AmqpQueue::bound, &client, [&bound] { bound = true; });
    queue->declare(AmqpQueue::Exclusive);
    if (!brokerStep(bound, error)) {
        item.detail = QStringLiteral("a faixa %1 não pôde ser ligada%2")
                          .arg(restaurant)
                          .arg(error.isEmpty() ? QString() : QStringLiteral(": ") + error);
        return item;
    }

    // Publishing on "logs": refused by the broker (the channel is closed),
    // or "logs" no longer there, is right; a confirm is wrong.
    QString refusal;
    bool declared = false;
    bool confirmed = false;
    AmqpExchange *logs = client.createExchange(QString::fromLatin1(kStationExchange));
    QObject::connect(logs, &AmqpExchange::declared, &client, [&declared] { declared = true; });
    QObject::connect(logs, &AmqpExchange::confirmed, &client, [&confirmed] { confirmed = true; });
    QObject::connect(logs, &AmqpExchange::error, &client, [&refusal](const QString &message) { refusal = message; });
    // A passive declare only checks that the exchange exists; an error here means it is gone,
    // which is kept as a refusal.
    logs->declare(QStringLiteral("fanout"), AmqpExchange::Passive);
    if (brokerStep(declared, refusal)) {
        // With confirms on, a publish the broker accepts shows up as `confirmed`.
        logs->confirmPublishes();
        logs->publish(QStringLiteral("zelpato-check:%1").arg(restaurant).toUtf8());
        waitFor([&] { return confirmed || !refusal.isEmpty(); }, kBrokerTimeoutMs);
    }
    // Silence fails as well as a confirm: only an explicit refusal proves this user cannot publish
    // on the shared exchange.
    if (confirmed || refusal.isEmpty()) {
        item.detail = QStringLiteral("faixa %1 ligada, mas o broker %2 publicar em \"%3\": este usuário fala por "
                                     "todos os restaurantes")
                          .arg(restaurant)
                          .arg(confirmed ? QStringLiteral("deixou") : QStringLiteral("não recusou"))
                          .arg(QLatin1String(kStationExchange));
        return item;
    }
    item.ok = true;
    item.detail = QStringLiteral("faixa %1 ligada; publicar em \"%2\" recusado (%3)")
                      .arg(restaurant)
                      .arg(QLatin1String(kStationExchange), refusal);
    return item;
}

QList<CheckItem> checkBroker(int restaurant)
{
    CheckItem item {QStringLiteral("broker"), false, QString()};
    const StationSettings &settings = stationSettings();
    // A TLS variable the station refuses fails the check before anything else is read.
    const QString tlsError = brokerTlsVariableError(qgetenv(kBrokerTlsVariable));
    if (!tlsError.isEmpty()) {
        item.detail = tlsError;
        return {item};
    }
    QString optionsError;
    if (!readBrokerOptions(QDir::current().absoluteFilePath(QString::fromLatin1(kBrokerOptionsFile)), &brokerOptions(),
                           &optionsError)) {
        item.detail = optionsError;
        return {item};
    }
    quint16 port = 0;
    // The configured port must be a number from 1 to 65535; anything else ends the check without
    // connecting.
    if (!brokerPortFromText(settings.portbroker, &port)) {
        item.detail = QStringLiteral("porta do broker inválida (1 a 65535): \"%1\"").arg(settings.portbroker);
        return {item};
    }
    const BrokerOptions &options = brokerOptions();
    const bool tls = brokerUsesTls(port, qgetenv(kBrokerTlsVariable));
    const QString scheme = tls ? QStringLiteral("amqps") : QStringLiteral("amqp");
    QString where = QStringLiteral("%1://%2:%3").arg(scheme, settings.servername, settings.portbroker);
    if (!options.otherNodes.isEmpty())
        where += QStringLiteral(" (e %1)").arg(options.otherNodes.join(QStringLiteral(", ")));
    const BrokerLogin login = brokerLogin(settings, options);
    // A non-empty refusal means the options and login cannot be used together, so no connection is
    // tried.
    const QString refusal = plainLaneRefusal(options, login);
    if (!refusal.isEmpty()) {
        item.detail = QStringLiteral("%1: %2").arg(where, refusal);
        return {item};
    }
    AmqpClient client;
    configureBrokerClient(client, login);
    // Every node of the list is tried once before the check gives up.
    client.setAutoReconnect(true, 0);
    QString error;
    bool declared = false;
    QObject::connect(&client, &AmqpClient::error, &client, [&error](const QString &message) { error = message; });
    client.connectToHost();
    // The connection wait grows with the node list: two other nodes give 3 × 10 s = 30 s.
    const int nodes = 1 + int(options.otherNodes.size());
    if (!waitFor([&] { return client.isConnected(); }, kBrokerTimeoutMs * nodes)) {
        item.detail
            = QStringLiteral("%1 inacessível%2").arg(where, error.isEmpty() ? QString() : QStringLiteral(": ") + error);
        return {item};
    }
    // Cleared so an error from a node that failed before another one connected is not blamed on
    // the exchange step.
    error.clear();
    const QString mode = brokerModeName(options.mode);
    // Lane mode needs the restaurant's own exchange, which is unknown without a successful log-in.
    if (options.mode == BrokerOptions::Mode::Lanes && restaurant == 0) {
        item.detail = QStringLiteral("%1, nó %2, modo %3: sem restaurante (o log-in na plataforma falhou), a faixa "
                                     "não pôde ser provada")
                          .arg(where, client.connectedNode(), mode);
        return {item};
    }
    // The route gives the exchange name, its type and whether it may only be checked (passive)
    // rather than created.
    const BrokerRoute route = brokerRoute(options.mode, restaurant);
    AmqpExchange *exchange = client.createExchange(route.exchange);
    QObject::connect(exchange, &AmqpExchange::declared, &client, [&declared] { declared = true; });
    QObject::connect(exchange, &AmqpExchange::error, &client, [&error](const QString &message) { error = message; });
    exchange->declare(route.type, route.passive ? AmqpExchange::Passive : AmqpExchange::NoOptions);
    if (!brokerStep(declared, error)) {
        item.detail = QStringLiteral("%1, nó %2, modo %3: a exchange \"%4\" não pôde ser usada%5")
                          .arg(where, client.connectedNode(), mode, route.exchange,
                               error.isEmpty() ? QString() : QStringLiteral(": ") + error);
        return {item};
    }
    item.ok = true;
    item.detail = QStringLiteral("%1, nó %2, modo %3, usuário %4, exchange \"%5\" utilizável")
                      .arg(where, client.connectedNode(), mode, settings.userbroker, route.exchange);
    if (options.mode == BrokerOptions::Mode::Lanes)
        item.detail += QStringLiteral("; %1").arg(brokerProtectionName(options, login));
    if (options.mode != BrokerOptions::Mode::Lanes)
        return {item};
    // In lane mode the permission probe runs on the same connected client and adds a second item.
    return {item, checkLanePermissions(client, restaurant)};
}

QList<CheckItem> checkPrinters()
{
    QStringList names;
    // Empty printer names in the settings are skipped.
    for (const QString &name : stationSettings().impressoras) {
        if (!name.isEmpty())
            names << name;
    }
    // No configured printer counts as success, since each print then asks for one.
    if (names.isEmpty())
        return {{QStringLiteral("impressoras"), true, QStringLiteral("nenhuma configurada (cada impressão pergunta)")}};
    // CUPS is asked once for all names; each configured name then gets its own item.
    const CupsSnapshot cups = readCups(names, PrintWatch::kTimeoutMs);
    QList<CheckItem> items;
    for (const QString &name : names) {
        CheckItem item {QStringLiteral("impressora %1").arg(name), false, QString()};
        if (!cups.reachable) {
            item.detail = QStringLiteral("o sistema de impressão (CUPS) não respondeu");
        } else {
            // A configured name CUPS does not list keeps ok false.
            for (const CupsPrinter &printer : cups.printers) {
                if (printer.name != name)
                    continue;
                const QString problem = printerProblemText(printer);
                item.ok = problem.isEmpty();
                item.detail = item.ok ? QStringLiteral("conhecida, habilitada e aceitando trabalhos") : problem;
            }
        }
        items << item;
    }
    return items;
}

CheckItem checkAssets()
{
    CheckItem item {QStringLiteral("som e imagens"), true, QString()};
    QStringList found;
    // The first missing file ends the check, so the detail names only that one.
    for (const char *file : {"sound/fone.mp3", "images/zp_pq.png", "images/selo_zelpato.png"}) {
        const QString path = assetPath(QString::fromLatin1(file));
        if (!QFileInfo::exists(path)) {
            item.ok = false;
            item.detail = QStringLiteral("%1 não encontrado (nem aqui nem em %2)")
                              .arg(QLatin1String(file), installedDataFolder());
            return item;
        }
        found << path;
    }
    item.detail = found.join(QStringLiteral(", "));
    return item;
}

CheckItem checkInternet()
{
    const QString address = internetProbeAddress(platformClient().host);
    bool answered = false;
    bool reachable = false;
    probeInternet(QUrl(address), kInternetProbeTimeoutMs, nullptr, [&](bool result) {
        reachable = result;
        answered = true;
    });
    // One second beyond the probe's own timeout, so the probe can report its own failure first.
    waitFor([&] { return answered; }, kInternetProbeTimeoutMs + 1000);
    return {QStringLiteral("internet"), reachable,
            reachable ? QStringLiteral("%1 respondeu").arg(address) : QStringLiteral("%1 não respondeu").arg(address)};
}

} // namespace

QList<CheckItem> checkStation()
{
    QList<CheckItem> items {checkConfiguration()};
    if (items.first().ok) {
        int restaurant = 0;
        // `restaurant` stays 0 when the log-in fails; checkBroker then reports that the lane could
        // not be proven.
        items << checkPlatform(&restaurant);
        items << checkBroker(restaurant) << checkPrinters();
    } else {
        // A ZELPATO_BROKER_TLS the station refuses is told even without a
        // configuration: it alone keeps the station from starting.
        const QString tlsError = brokerTlsVariableError(qgetenv(kBrokerTlsVariable));
        // The dependent checks are still listed, so the output always names the same checks in the
        // same order.
        items << CheckItem {QStringLiteral("plataforma"), false, QStringLiteral("sem configuração")}
              << CheckItem {QStringLiteral("broker"), false,
                            tlsError.isEmpty() ? QStringLiteral("sem configuração") : tlsError}
              << CheckItem {QStringLiteral("impressoras"), false, QStringLiteral("sem configuração")};
    }
    // These two run whether or not the configuration was read.
    items << checkAssets() << checkInternet();
    return items;
}

QString checkLine(const CheckItem &item)
{
    // "[ok]" is padded to the seven characters of "[FALHA]" so the names line up in a column.
    return QStringLiteral("%1 %2: %3")
        .arg(item.ok ? QStringLiteral("[ok]   ") : QStringLiteral("[FALHA]"), item.name, item.detail);
}
