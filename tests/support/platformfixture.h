#pragma once

#include <memory>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "devplatform/devplatform.h"

namespace devplatform {
class BrokerPublisher;
}
struct ApiCall;

// Puts this process into development mode against a development platform
// on `port` of this machine: the station's request core is told the port
// (ZELPATO_DEV_PORT, which it reads on every request), the settings hold
// what the station reads from a development-mode config.conf (see
// developmentConfigForm() in stationfiles.h; `apiKey`, when given, replaces
// the demo restaurant's key), and the platform client is pointed there, with
// no request in flight.
void enterDevelopmentMode(quint16 port, const QString &apiKey = QString());

// Sends `call` through the station's request core and waits (at most 15 s)
// for its answer, for a test that sets the platform's state up or reads it
// around the code under test. A null document when none came.
QJsonDocument callAndWait(const ApiCall &call);

// An in-process development platform on a free port of 127.0.0.1, seeded
// with the demo restaurant or another seed file, with the process in
// development mode for it. Paths given to the request queries match as the
// platform's faults do: a request matches when its decoded path starts with
// the given path, with or without the leading "/prj".
class PlatformFixture
{
public:
    PlatformFixture();
    ~PlatformFixture();

    // Starts the platform; false (with a reason) when it cannot listen or
    // read the seed.
    bool start(QString *error, const QString &seedFile = QString());
    void stop();
    devplatform::DevPlatform &platform() { return *m_platform; }
    quint16 port() const;
    // The seeded restaurant's API key.
    QString apiKey() const;
    // Development mode for this platform again, after a test changed it.
    void enterDevelopmentMode() const;

    // Every logged request of `method` (any when empty) under `path` (every
    // one when empty), faulted and challenged ones included.
    QList<devplatform::RecordedRequest> requests(const QString &method = QString(),
                                                 const QString &path = QString()) const;
    // Those the platform served: credentials given, no scripted fault.
    QList<devplatform::RecordedRequest> calls(const QString &method, const QString &path) const;
    int attempts(const QString &method, const QString &path) const { return requests(method, path).size(); }
    // The JSON body of the last served call (empty when there was none).
    QJsonObject lastBody(const QString &method, const QString &path) const;
    // The last request that carried credentials.
    devplatform::RecordedRequest lastAuthenticated() const;
    // The decoded paths of every logged request, in order.
    QStringList paths() const;
    // The bodies of the order status writes, in order.
    QList<QJsonObject> statusWrites() const;

    // Every later request under `path` fails with HTTP `status` (the next
    // `count` ones when count > 0).
    void failPath(const QString &path, int count = -1, int status = 500);
    // Every later request under `path` is answered with `status` and `body`
    // instead of being served.
    void answerPath(const QString &path, const QByteArray &body, int status = 200);
    // Every later request under `path` (the next `count` ones when count > 0)
    // is served `delayMs` late.
    void delayPath(const QString &path, int delayMs, int count = -1);
    // The same, but served at once and the answer held back `holdMs`: the
    // caller gets the state of when it asked, late.
    void holdPath(const QString &path, int holdMs, int count = -1);
    // Forgets the request log, every fault and the captured log lines; no
    // request is in flight any more.
    void clear();

    // The platform's state: its restaurant record, and the item with this
    // menu id, code or price record id.
    QJsonObject restaurant() const;
    QJsonObject item(int idCardapio) const;
    QJsonObject itemByCode(const QString &code) const;
    QJsonObject itemByPrice(int idPrecoItem) const;
    int itemCount() const;

    // From now on the platform announces its orders on the tests' broker
    // node as the real platform does ("pedido_novo", "aprovado",
    // "cancelado"); false when the node does not answer in time.
    bool announceOrders(int timeoutMs = 10000);
    // A new order of the seeded restaurant with these fields (status 0 unless
    // given) and the platform's default item row; its number.
    int createOrder(const QJsonObject &fields = QJsonObject());
    // The same, but not announced: only a poll or a list reload finds it.
    int createSilentOrder(const QJsonObject &fields = QJsonObject());
    // Approves every order still waiting, without announcing it, so that
    // only a test's own orders are new.
    bool settleWaitingOrders();
    // Fills the station's restaurant record from the seed, as a log-in does.
    void takeRestaurantRecord() const;

    // Lines written to the zelpato.platform category since the last clear.
    static QStringList logLines();

private:
    QJsonObject itemWhere(const QString &key, const QJsonValue &value) const;
    void setAnnouncing(bool on);

    std::unique_ptr<devplatform::DevPlatform> m_platform;
    std::unique_ptr<devplatform::BrokerPublisher> m_announcer;
};
