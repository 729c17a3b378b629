/*
 * Loads the station's configuration into the settings and the platform client. It also makes the
 * working folder current and narrows that folder's permissions to the owner where it can; a folder
 * it cannot narrow is still used and reported on standard error.
 */
#include "station/stationconfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/platformclient.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"

bool loadStationSettings(const QString &file, StationSettings &settings, PlatformClient &client)
{
    const bool read = readStationConfig(file, settings);
    applyPlatformSettings(settings, client);
    return read;
}

void applyPlatformSettings(const StationSettings &settings, PlatformClient &client)
{
    client.configure(settings.servername, settings.apiKey);
}

namespace {

// Read, write and execute for the owner and for the current user, in both of Qt's names for them;
// any other bit set on the folder means others can reach it.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

void restrictToOwner(const QString &folder)
{
    const QFileInfo info(folder);
    if ((info.permissions() & ~kOwnerOnly) == 0)
        return;
    // A shared folder such as /tmp keeps what it is for others, also for root.
    struct stat status;
    // The permission flags above carry no sticky bit, so stat reads it; a failed stat counts as
    // not shared.
    const bool shared = ::stat(QFile::encodeName(folder).constData(), &status) == 0 && (status.st_mode & S_ISVTX);
    // Permissions are changed only on a folder the effective user owns; otherwise, or when the
    // change fails, the folder is used as it is.
    if (shared || info.ownerId() != ::geteuid() || !QFile::setPermissions(folder, kOwnerOnly))
        std::fprintf(stderr, "zelpato-station: the working folder %s stays readable by others\n", qPrintable(folder));
}

} // namespace

bool enterWorkingFolder(const QString &folder, QString *error)
{
    if (folder.isEmpty()) {
        if (QFile::exists(QString::fromLatin1(kConfigFileName)))
            restrictToOwner(QDir::currentPath());
        return true;
    }
    // Checked before mkpath, so a folder made here goes straight to owner-only while an existing
    // one passes the checks of restrictToOwner.
    const bool existed = QFileInfo(folder).isDir();
    if (!QDir().mkpath(folder) || !QDir::setCurrent(folder)) {
        *error = QStringLiteral("cannot work in %1").arg(folder);
        return false;
    }
    if (existed)
        restrictToOwner(QDir::currentPath());
    else if (!QFile::setPermissions(QDir::currentPath(), kOwnerOnly))
        std::fprintf(stderr, "zelpato-station: the working folder %s stays readable by others\n", qPrintable(folder));
    return true;
}
