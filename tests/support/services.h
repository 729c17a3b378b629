#pragma once

#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include "platformprocess.h"

// The service starters of scripts/lib/services.sh, for tests that need a
// broker node or a sound server of their own.

// Runs a bash script with scripts/lib/services.sh sourced, for a private
// RabbitMQ node of `port` whose files (and those of any other service it
// starts) live under `runDir`. The caller's own node and sound server are
// not seen from there. True on exit 0; what the script wrote goes to
// `output`, and to the warnings when it failed.
bool runServiceScript(const QString &script, quint16 port, const QString &runDir, int timeoutMs,
                      QString *output = nullptr);

// A private RabbitMQ node: own name, port and folder, so a test can stop,
// kill and restart it without touching any other broker.
class RabbitNode
{
public:
    RabbitNode(quint16 port, const QString &runDir);

    quint16 port() const { return m_port; }
    bool start();
    bool stop();
    // The listener goes away and every connection is closed; the node lives.
    bool stopApp();
    bool startApp();
    // kill -9 of the node's beam process, as a crash would.
    bool killHard();
    bool isListening() const;
    qint64 pid() const;
    // Runs `rabbitmqctl -n <this node> <arguments>`; its output in `output`.
    bool ctl(const QStringList &arguments, QString *output = nullptr) const;

private:
    bool waitListening(bool listening, int timeoutMs) const;

    quint16 m_port;
    QString m_runDir;
};

// A station's partners in the end-to-end tests, each its own process as in
// a restaurant: a private RabbitMQ node on `brokerPort` (from then on the
// tests' node of this process, ZELPATO_AMQP_PORT) and the development
// platform on a free port, publishing there, seeded with the quiet demo.
class StationPartners
{
public:
    explicit StationPartners(quint16 brokerPort);
    ~StationPartners();

    // The platform's seed (the quiet demo unless set), before start().
    void setSeed(const QJsonObject &seed) { m_seed = seed; }
    // More arguments for the platform (e.g. "--amqp-announce both"), before start().
    void setPlatformArguments(const QStringList &arguments) { m_platformArguments = arguments; }
    bool start(QString *error);
    void stop();
    RabbitNode &node() { return m_node; }
    PlatformProcess &platform() { return m_platform; }
    quint16 brokerPort() const { return m_node.port(); }
    quint16 platformPort() const { return m_platform.port(); }

private:
    QTemporaryDir m_run;
    RabbitNode m_node;
    PlatformProcess m_platform;
    QJsonObject m_seed;
    QStringList m_platformArguments;
    bool m_started = false;
};
