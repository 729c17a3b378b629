/*
 * Locks a folder against new entries for a test and lifts the lock again. The constructor records
 * the folder's mode and tries the immutable attribute first. When that fails and the process is
 * not root, it clears the write bits instead. It then proves the lock by trying to create a probe
 * file. m_how records which method took effect, so unlock undoes exactly that one.
 * lockableTempDirTemplate tests once per process whether the temporary folder can carry the
 * attribute.
 */
#include "folderlock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Sets or clears the immutable attribute of a folder, through the same
// ioctl as chattr. Returns 0 or the errno of the failure.
int setImmutable(const QString &folder, bool on)
{
    // O_DIRECTORY makes open fail when the path is not a folder. Read-only access is enough for
    // the flag ioctls.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    int flags = 0; // the kernel reads and writes an int, whatever the macro says
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        result = errno;
    } else {
        // Read-modify-write keeps the folder's other attributes as they were.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            result = errno;
    }
    ::close(fd);
    return result;
}

// True when a new file can still be made in the folder.
bool acceptsNewFiles(const QString &folder)
{
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.folderlock-probe"));
    // O_EXCL keeps a leftover probe file from counting as success. The probe is removed again
    // straight away.
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

FolderLock::FolderLock(const QString &folder)
    : m_folder(folder)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) {
        m_error = QStringLiteral("cannot lock %1: %2").arg(folder, errnoText(errno));
        return;
    }
    // Keeps the permission, setuid, setgid and sticky bits so that chmod can later restore them
    // exactly. E.g. a directory mode of 040755 gives 0755.
    m_oldMode = info.st_mode & 07777;

    const int immutableError = setImmutable(folder, true);
    if (immutableError == 0) {
        m_how = How::Immutable;
    } else if (::geteuid() == 0) {
        m_error = QStringLiteral("cannot make %1 immutable (%2), and permission bits do not stop root")
                      .arg(folder, errnoText(immutableError));
        return;
    } else if (::chmod(QFile::encodeName(folder).constData(), m_oldMode & ~mode_t(0222)) == 0) {
        m_how = How::ReadOnly;
    } else {
        m_error = QStringLiteral("cannot make %1 read-only: %2").arg(folder, errnoText(errno));
        return;
    }
    // If the lock does not hold, it is undone at once, so isLocked() is false and error() says
    // why.
    if (acceptsNewFiles(folder)) {
        unlock();
        m_error = QStringLiteral("%1 still accepts new files once locked").arg(folder);
    }
}

FolderLock::~FolderLock()
{
    unlock();
}

void FolderLock::unlock()
{
    // None returns early, so a second unlock, and the destructor after an explicit unlock, do
    // nothing.
    switch (m_how) {
    case How::None:
        return;
    case How::Immutable:
        if (const int error = setImmutable(m_folder, false))
            qWarning("cannot clear the immutable attribute of %s (%s): run chattr -i on it", qPrintable(m_folder),
                     qPrintable(errnoText(error)));
        break;
    case How::ReadOnly:
        ::chmod(QFile::encodeName(m_folder).constData(), m_oldMode);
        break;
    }
    m_how = How::None;
}

QString lockableTempDirTemplate()
{
    // A function-local static, so the probing happens only on the first call and later calls
    // return the same template.
    static const QString chosen = [] {
        const QString inTemp = QDir::tempPath() + QStringLiteral("/zelpato-locked-XXXXXX");
        QTemporaryDir probe(inTemp);
        // If not even the probe folder can be made, the system temporary folder is kept.
        if (!probe.isValid())
            return inTemp;
        // Sets and immediately clears the attribute on a scratch folder that QTemporaryDir removes
        // afterwards. Any error other than the permission errors handled below picks the build
        // folder.
        const int error = setImmutable(probe.path(), true);
        if (error == 0) {
            setImmutable(probe.path(), false);
            return inTemp;
        }
        // No right to set it: FolderLock falls back to the permission bits,
        // which work on any filesystem.
        if (error == EPERM || error == EACCES)
            return inTemp;
        return QStringLiteral(ZELPATO_TEST_BUILD_DIR "/zelpato-locked-XXXXXX");
    }();
    return chosen;
}
