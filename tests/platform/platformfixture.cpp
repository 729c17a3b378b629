#include "platform/platformclient.h"
#include "platformfixture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include "settings/stationsettings.h"

namespace {

QMutex logMutex;
QStringList capturedLines;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only this category is kept, but every message still reaches the previous handler below.
    if (context.category && qstrcmp(context.category, "zelpato.platform") == 0) {
        QMutexLocker locker(&logMutex);
        capturedLines.append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

bool PlatformFixture::start(QString *error)
{
    bool portOk = false;
    const int port = qEnvironmentVariableIntValue("ZELPATO_DEV_PORT", &portOk);
    // portOk is false when the variable is unset or not a number; a parsed value such as 70000 is
    // rejected by the range check.
    if (!portOk || port <= 0 || port > 65535) {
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
    // Resets the client to this platform and clears any busy flag left by an earlier test.
    platformClient().host = QStringLiteral("localhost");
    platformClient().apiKey = devplatform::DevPlatform::demoApiKey();
    platformClient().busy = false;
    // Installing only once keeps previousHandler from becoming captureMessage itself, which would
    // make it call itself without end.
    if (!previousHandler)
        previousHandler = qInstallMessageHandler(captureMessage);
    return true;
}

void PlatformFixture::stop()
{
    if (m_platform)
        m_platform->stop();
}

QList<devplatform::RecordedRequest> PlatformFixture::requests() const
{
    return m_platform->requests();
}

devplatform::RecordedRequest PlatformFixture::lastAuthenticated() const
{
    const QList<devplatform::RecordedRequest> all = m_platform->requests();
    // Walks from the newest request back, so the latest credentialed one wins; with none, a
    // default RecordedRequest is returned.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->headers.contains(QStringLiteral("authorization")))
            return *it;
    }
    return devplatform::RecordedRequest();
}

void PlatformFixture::clear()
{
    m_platform->clearRequests();
    m_platform->clearFaults();
    QMutexLocker locker(&logMutex);
    capturedLines.clear();
}

QStringList PlatformFixture::logLines()
{
    QMutexLocker locker(&logMutex);
    return capturedLines;
}
