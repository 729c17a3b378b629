#include "platform/platformclient.h"
#include "promofixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtGlobal>

#include "settings/stationsettings.h"

bool PromoFixture::start(QString *error)
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("ZELPATO_DEV_PORT", &ok);
    // An unset or non-numeric variable leaves ok false; the range check also refuses 0 and values
    // beyond quint16, such as 70000.
    if (!ok || port <= 0 || port > 65535) {
        *error = QStringLiteral("ZELPATO_DEV_PORT is not set to a port");
        return false;
    }
    devplatform::Options options;
    options.address = QStringLiteral("127.0.0.1");
    options.port = static_cast<quint16>(port);
    m_platform = std::make_unique<devplatform::DevPlatform>(options);
    if (!m_platform->start()) {
        *error = m_platform->errorString();
        return false;
    }
    platformClient().host = QStringLiteral("localhost");
    platformClient().apiKey = devplatform::DevPlatform::demoApiKey();
    platformClient().busy = false;
    return true;
}

QList<devplatform::RecordedRequest> PromoFixture::calls(const QString &method, const QString &path) const
{
    QList<devplatform::RecordedRequest> found;
    for (const devplatform::RecordedRequest &r : m_platform->requests()) {
        // The prefix is "/prj" plus `path`, so "/api/itens/edititem" also matches longer paths
        // under it; requests without an authorization header or with a scripted fault are skipped.
        if (r.method == method && r.path.startsWith(QStringLiteral("/prj") + path)
            && r.headers.contains(QStringLiteral("authorization")) && !r.faulted)
            found.append(r);
    }
    return found;
}

QJsonObject PromoFixture::lastBody(const QString &method, const QString &path) const
{
    const QList<devplatform::RecordedRequest> found = calls(method, path);
    // A body that is not JSON gives a null document, whose object() is empty.
    return found.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(found.last().body).object();
}

QJsonObject PromoFixture::item(int idPrecoItem) const
{
    for (const QJsonValue &v : m_platform->state().value(QStringLiteral("items")).toArray()) {
        // The first record whose id_precoitem equals the argument is returned; an unknown id gives
        // an empty object.
        if (v.toObject().value(QStringLiteral("id_precoitem")).toInt() == idPrecoItem)
            return v.toObject();
    }
    return QJsonObject();
}

void PromoFixture::clear()
{
    m_platform->clearRequests();
    m_platform->clearFaults();
    platformClient().busy = false;
}
