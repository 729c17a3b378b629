/*
 * Helpers shared by the window tests: copying a folder's plain files into another folder, and
 * searching a signal spy's recorded emissions by their first argument.
 */
#include "windowtestsupport.h"

#include <QDir>
#include <QFile>

bool copyFolder(const QString &from, const QString &to)
{
    QDir source(from);
    if (!source.exists() || !QDir().mkpath(to))
        return false;
    // Only plain files are listed, so subfolders are not copied.
    const QStringList files = source.entryList(QDir::Files);
    for (const QString &name : files) {
        // QFile::copy does not overwrite, so a name already present in `to` fails the whole copy.
        if (!QFile::copy(source.filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return !files.isEmpty();
}

bool spyHas(const QSignalSpy &spy, const QString &text)
{
    for (const QList<QVariant> &arguments : spy) {
        if (arguments.value(0).toString() == text)
            return true;
    }
    return false;
}
