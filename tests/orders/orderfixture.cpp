/*
 * Sets up the shared state of the order tests. start() reads the platform port from the
 * environment and starts an in-process development platform on 127.0.0.1. It then fills the global
 * station settings and the platform client with the demo restaurant's values. The other methods
 * forward to that platform or filter the requests it recorded, so start() has to succeed before
 * any of them is called.
 */
#include "orderfixture.h"

#include <QJsonDocument>
#include <QtGlobal>

#include "platform/platformclient.h"
#include "station/stationstate.h"
#include "settings/stationsettings.h"

bool OrderFixture::start(QString *error)
{
    bool ok = false;
    // ok is false when the variable is unset or not a number, and the range check then rejects
    // zero, negative values and values such as 70000 that do not fit a port.
    const int port = qEnvironmentVariableIntValue("ZELPATO_DEV_PORT", &ok);
    if (!ok || port <= 0 || port > 65535) {
        *error = QStringLiteral("ZELPATO_DEV_PORT is not set to a port");
        return false;
    }
    devplatform::Options options;
    options.address = QStringLiteral("127.0.0.1");
    options.port = quint16(port);
    // The fixture owns the platform; a second call to start() replaces it and destroys the one
    // before.
    m_platform = std::make_unique<devplatform::DevPlatform>(options);
    if (!m_platform->start()) {
        *error = m_platform->errorString();
        return false;
    }

    StationSettings &settings = stationSettings();
    settings.servername = QStringLiteral("localhost");
    settings.apiKey = devplatform::DevPlatform::demoApiKey();
    // The broker port is kept as text, because that is how the settings hold it; 25700 is used
    // when the variable is unset.
    const QString amqpPort = qEnvironmentVariable("ZELPATO_AMQP_PORT", QStringLiteral("25700"));
    settings.portbroker = amqpPort;
    settings.userbroker = QStringLiteral("guest");
    settings.passbroker = QStringLiteral("guest");
    settings.virtualhost = QStringLiteral("/");
    settings.tamanho = 13;
    settings.modorel = false;
    settings.margem = 1;

    stationState().internetOk = true;
    PlatformClient &state = platformClient();
    // The client is pointed at the same host and demo key as the settings above, so the dialogs
    // and the platform calls use one server.
    state.configure(QStringLiteral("localhost"), devplatform::DevPlatform::demoApiKey());
    state.busy = false;
    state.restaurant.nome = QStringLiteral("Pizzaria Demonstração");
    state.restaurant.endereco = QStringLiteral("Rua Augusta, 1500");
    state.restaurant.bairro = QStringLiteral("Consolação");
    state.restaurant.cidade = QStringLiteral("São Paulo");
    state.restaurant.fone1 = QStringLiteral("(11) 3333-4444");
    state.restaurant.cnpj = QStringLiteral("12.345.678/0001-90");
    return true;
}

int OrderFixture::createOrder(const QJsonObject &fields)
{
    return m_platform->createOrder(fields);
}

QList<QJsonObject> OrderFixture::statusWrites() const
{
    QList<QJsonObject> writes;
    // Only PUTs whose path ends in the status endpoint are kept, in the order they were recorded.
    // A body that does not parse as a JSON object yields an empty object.
    for (const devplatform::RecordedRequest &request : m_platform->requests()) {
        if (request.method == QLatin1String("PUT") && request.path.endsWith(QLatin1String("/api/orders/orderstatus")))
            writes.append(QJsonDocument::fromJson(request.body).object());
    }
    return writes;
}

QStringList OrderFixture::servedPaths() const
{
    QStringList paths;
    for (const devplatform::RecordedRequest &request : m_platform->requests())
        paths.append(request.path);
    return paths;
}

void OrderFixture::clear()
{
    // Faults are cleared along with the requests, so a failing or delayed path set up for one case
    // does not carry over to the next.
    m_platform->clearRequests();
    m_platform->clearFaults();
}
