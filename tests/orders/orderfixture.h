#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

#include "devplatform.h"

// What the order tests share: an in-process development platform on
// 127.0.0.1 (port from ZELPATO_DEV_PORT), the station in development mode
// with the demo restaurant's key and record, the broker settings of the
// private test node (port from ZELPATO_AMQP_PORT, default 25700) and the
// internet flag set.
class OrderFixture
{
public:
    bool start(QString *error);
    devplatform::DevPlatform &platform() { return *m_platform; }

    // A new order of the demo restaurant with these fields (status 0 unless
    // given) and the platform's default item row.
    int createOrder(const QJsonObject &fields = QJsonObject());
    // The JSON bodies of the status writes sent since the last clear, each
    // once.
    QList<QJsonObject> statusWrites() const;
    // The paths of the served requests since the last clear.
    QStringList servedPaths() const;
    void clear();

private:
    std::unique_ptr<devplatform::DevPlatform> m_platform;
};
