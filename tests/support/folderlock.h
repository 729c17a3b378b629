#pragma once

#include <QString>

// Makes a folder refuse new entries for the lifetime of the guard, so that a
// test can see what a save does in a folder it cannot create files in while
// a file already inside stays writable.
//
// Permission bits cannot do that for root, and the tests run as root in CI,
// so the guard sets the folder's immutable attribute (what `chattr +i` does);
// that stops root too. Without the right to set it (an ordinary user) it
// takes the write permission away instead. Either way the lock is lifted in
// the destructor, also when a check fails halfway through the test: an
// immutable folder left behind could not even be removed.
//
//     QTemporaryDir dir(lockableTempDirTemplate());
//     FolderLock lock(dir.path());
//     if (!lock.isLocked())
//         QSKIP(qPrintable(lock.error()));
class FolderLock
{
public:
    explicit FolderLock(const QString &folder);
    ~FolderLock();

    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool isLocked() const { return m_how != How::None; }
    // Why the folder could not be locked.
    QString error() const { return m_error; }
    // Lifts the lock now (the destructor then has nothing left to do).
    void unlock();

private:
    enum class How { None, Immutable, ReadOnly };

    QString m_folder;
    How m_how = How::None;
    unsigned m_oldMode = 0;
    QString m_error;
};

// A QTemporaryDir template for folders that FolderLock will lock. The
// system's temporary folder when its filesystem keeps the immutable attribute
// (ext4 does; tmpfs only from Linux 6.0 on), otherwise the build folder, which
// is on an ordinary disk filesystem.
QString lockableTempDirTemplate();
