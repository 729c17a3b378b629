#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

#include "devplatform/devplatform.h"

// The promotion tests' platform: an in-process development platform on
// 127.0.0.1 at the port named by ZELPATO_DEV_PORT, with the station set to
// development mode and the platform's API key.
class PromoFixture
{
public:
    bool start(QString *error);
    devplatform::DevPlatform &platform() { return *m_platform; }

    // The calls the platform served (credentials given, no scripted fault)
    // whose decoded path starts with `path` (after "/prj") and whose method
    // is `method`.
    QList<devplatform::RecordedRequest> calls(const QString &method, const QString &path) const;
    QJsonObject lastBody(const QString &method, const QString &path) const;
    // The item record of the platform's state with this price record id.
    QJsonObject item(int idPrecoItem) const;
    void clear();

private:
    std::unique_ptr<devplatform::DevPlatform> m_platform;
};
