#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "devplatform.h"

// Shared by the request core and catalogue tests: an in-process development
// platform on 127.0.0.1 at the port the test's ZELPATO_DEV_PORT names (each
// test executable has its own, so they run in parallel), the station set to
// development mode with the platform's API key, and the lines the platform
// client writes to zelpato.platform.
class PlatformFixture
{
public:
    // Starts the platform; false (with a reason) when it cannot listen.
    bool start(QString *error);
    void stop();
    devplatform::DevPlatform &platform() { return *m_platform; }

    // Requests the platform received since the last clear.
    QList<devplatform::RecordedRequest> requests() const;
    // The last request that carried credentials (the one that was served).
    devplatform::RecordedRequest lastAuthenticated() const;
    void clear();

    // Lines written to the zelpato.platform category since the last clear.
    static QStringList logLines();

private:
    std::unique_ptr<devplatform::DevPlatform> m_platform;
};
