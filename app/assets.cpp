/*
 * Resolves asset paths, trying the working folder before the installed data folder.
 */
#include "app/assets.h"

#include <QDir>
#include <QFileInfo>

QString installedDataFolder()
{
    return QStringLiteral(ZELPATO_DATA_DIR);
}

QString assetPath(const QString &relative)
{
    const QString local = QDir::current().absoluteFilePath(relative);
    if (QFileInfo::exists(local))
        return local;
    const QString installed = QDir(installedDataFolder()).absoluteFilePath(relative);
    // When neither copy exists, the working-folder path is returned anyway.
    return QFileInfo::exists(installed) ? installed : local;
}
