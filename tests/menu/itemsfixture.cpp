/*
 * ItemsFixture starts a local development platform on the port named by ZELPATO_DEV_PORT and
 * points the shared platform client at it. Tests then read the requests the platform recorded and
 * the items in its state. start must succeed before any other method, since all of them
 * dereference m_platform.
 */
#include "platform/platformclient.h"
#include "itemsfixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "settings/stationsettings.h"

bool ItemsFixture::start(QString *error, const QString &seedFile)
{
    bool portOk = false;
    // portOk is false when the variable is unset or is not an integer; a port of 0 or above 65535
    // is refused too.
    const int port = qEnvironmentVariableIntValue("ZELPATO_DEV_PORT", &portOk);
    if (!portOk || port <= 0 || port > 65535) {
        *error = QStringLiteral("ZELPATO_DEV_PORT is not set to a port");
        return false;
    }
    devplatform::Options options;
    options.address = QStringLiteral("127.0.0.1");
    options.port = static_cast<quint16>(port);
    options.seedFile = seedFile;
    m_platform = std::make_unique<devplatform::DevPlatform>(options);
    if (!m_platform->start()) {
        *error = m_platform->errorString();
        return false;
    }
    platformClient().host = QStringLiteral("localhost");
    // The key comes from the seeded restaurant object in the platform's state.
    platformClient().apiKey =
        m_platform->state().value(QStringLiteral("restaurant")).toObject().value(QStringLiteral("api_key")).toString();
    platformClient().busy = false;
    return true;
}

QList<devplatform::RecordedRequest> ItemsFixture::calls(const QString &method, const QString &path) const
{
    QList<devplatform::RecordedRequest> result;
    const QString full = QStringLiteral("/prj") + path;
    for (const devplatform::RecordedRequest &request : m_platform->requests()) {
        // Only authorised requests that were not faulted count here, while attempts counts every
        // request. The path match is a prefix, so "/items" also matches "/items/5".
        if (request.method == method && request.path.startsWith(full)
            && request.headers.contains(QStringLiteral("authorization")) && !request.faulted)
            result.append(request);
    }
    return result;
}

int ItemsFixture::attempts(const QString &method, const QString &path) const
{
    int count = 0;
    const QString full = QStringLiteral("/prj") + path;
    for (const devplatform::RecordedRequest &request : m_platform->requests()) {
        if (request.method == method && request.path.startsWith(full))
            ++count;
    }
    return count;
}

QJsonObject ItemsFixture::lastBody(const QString &method, const QString &path) const
{
    const QList<devplatform::RecordedRequest> found = calls(method, path);
    // This returns the body of the last matching call, or an empty object when there is none or
    // the body is not a JSON object.
    return found.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(found.last().body).object();
}

QJsonObject ItemsFixture::item(int idCardapio) const
{
    for (const QJsonValue &value : m_platform->state().value(QStringLiteral("items")).toArray()) {
        // The first match wins. A missing id_cardapio reads as 0, so item(0) finds such an item.
        if (value.toObject().value(QStringLiteral("id_cardapio")).toInt() == idCardapio)
            return value.toObject();
    }
    return QJsonObject();
}

QJsonObject ItemsFixture::itemByCode(const QString &code) const
{
    for (const QJsonValue &value : m_platform->state().value(QStringLiteral("items")).toArray()) {
        if (value.toObject().value(QStringLiteral("id")).toString() == code)
            return value.toObject();
    }
    return QJsonObject();
}

int ItemsFixture::itemCount() const
{
    return m_platform->state().value(QStringLiteral("items")).toArray().size();
}

void ItemsFixture::clear()
{
    // Counts start from zero again, and later requests are no longer faulted.
    m_platform->clearRequests();
    m_platform->clearFaults();
    platformClient().busy = false;
}

void ItemsFixture::failPath(const QString &path)
{
    devplatform::Fault fault;
    fault.path = path;
    fault.status = 500;
    fault.body = "{\"status\":false}";
    // A faulted request gets status 500 with this body. calls skips it, but attempts still counts
    // it.
    m_platform->addFault(fault);
}
