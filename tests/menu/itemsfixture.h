#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

#include "devplatform/devplatform.h"

// The item tests' platform: an in-process development platform on 127.0.0.1
// at the port ZELPATO_DEV_PORT names (one per test executable), seeded with
// the demo restaurant or another seed file, and the station set to
// development mode with the seeded restaurant's API key.
class ItemsFixture
{
public:
    bool start(QString *error, const QString &seedFile = QString());
    devplatform::DevPlatform &platform() { return *m_platform; }

    // The calls the platform served (credentials given, no scripted fault)
    // with `method` and a decoded path that, after "/prj", starts with `path`.
    QList<devplatform::RecordedRequest> calls(const QString &method, const QString &path) const;
    // Every logged request with `method` and that path, faulted ones included.
    int attempts(const QString &method, const QString &path) const;
    // The JSON body of the last such call (empty when there was none).
    QJsonObject lastBody(const QString &method, const QString &path) const;
    // The platform's record of the item with this `id_cardapio` (or this code).
    QJsonObject item(int idCardapio) const;
    QJsonObject itemByCode(const QString &code) const;
    int itemCount() const;
    // Forgets the request log and every fault.
    void clear();
    // Makes every later call whose path starts with `path` fail with HTTP 500.
    void failPath(const QString &path);

private:
    std::unique_ptr<devplatform::DevPlatform> m_platform;
};
