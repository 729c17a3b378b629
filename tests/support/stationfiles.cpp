/*
 * Builds the configuration forms and files that a station under test reads, and fills its working
 * folder with the sound and image assets from the source tree. developmentConfigForm feeds
 * writeDevelopmentConfig, and copyAssets runs copyFolder once per asset folder.
 */
#include "stationfiles.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include "brokerpeer.h"
#include "devplatform/devplatform.h"

ConfigForm developmentConfigForm(quint16 brokerPort, const QString &password)
{
    ConfigForm form;
    form.user = devplatform::DevPlatform::demoUser();
    form.password = password.isEmpty() ? devplatform::DevPlatform::demoPassword() : password;
    form.hostname = QStringLiteral("localhost");
    form.brokerUser = QStringLiteral("guest");
    form.brokerPassword = QStringLiteral("guest");
    form.virtualHost = QStringLiteral("/");
    // A zero port falls back to testBrokerPort(), so callers that pass nothing get the tests' own
    // node; the form holds the port as text.
    form.brokerPort = QString::number(brokerPort ? brokerPort : testBrokerPort());
    form.apiKey = devplatform::DevPlatform::demoApiKey();
    return form;
}

bool writeDevelopmentConfig(const QString &folder, quint16 brokerPort, const QString &password)
{
    const QDir target(folder.isEmpty() ? QDir::currentPath() : folder);
    return saveConfigFile(target.filePath(QString::fromLatin1(kConfigFileName)),
                          developmentConfigForm(brokerPort, password));
}

ConfigForm sampleConfigForm()
{
    ConfigForm form;
    form.user = QStringLiteral("joão");
    form.password = QStringLiteral("s3nh@ ção:€");
    form.hostname = QStringLiteral("api.example.test");
    form.brokerUser = QStringLiteral("estacao");
    form.brokerPassword = QStringLiteral("coelho:rápido");
    form.virtualHost = QStringLiteral("/");
    form.brokerPort = QStringLiteral("5672");
    form.apiKey = QStringLiteral("K-123");
    form.fontSize = 20;
    form.addressAtEnd = true;
    form.margin = 5;
    return form;
}

bool copyFolder(const QString &from, const QString &to)
{
    QDir source(from);
    if (!source.exists() || !QDir().mkpath(to))
        return false;
    const QStringList files = source.entryList(QDir::Files);
    for (const QString &name : files) {
        // QFile::copy does not overwrite, so copying into a folder that already holds a file of
        // the same name fails the whole call.
        if (!QFile::copy(source.filePath(name), QDir(to).filePath(name)))
            return false;
    }
    // An empty source returns false even though no copy failed, so an empty asset folder reads as
    // a failure.
    return !files.isEmpty();
}

bool copyAssets(const QString &folder)
{
    const QDir assets(QStringLiteral(ZELPATO_SOURCE_DIR "/assets"));
    const QDir target(folder);
    // The && stops at the first folder that fails, so images/ is not copied when sound/ fails.
    return copyFolder(assets.filePath(QStringLiteral("sound")), target.filePath(QStringLiteral("sound")))
        && copyFolder(assets.filePath(QStringLiteral("images")), target.filePath(QStringLiteral("images")));
}
