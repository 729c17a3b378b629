/*
 * Checks enterWorkingFolder, which takes a named folder or an empty string for the current folder,
 * changes into it, and reports a failure through an error string. The rows set whether the folder
 * is named, whether it already exists with group and other read and execute bits, and whether it
 * holds config.conf; each then checks the current path and the permissions afterwards. Each test
 * restores the process-wide current folder before verifying anything.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "station/stationconfig.h"

namespace {

// Owner and User flags are both set, since QFile::permissions reports the User bits as well when
// the test runs as the file's owner.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kShared
    = kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

} // namespace

// The working folder the station enters: made or restricted to its owner
// when it is the station's, left alone when the station only happens to be
// started there.
class TestWorkingFolder : public QObject
{
    Q_OBJECT

private slots:
    void ownerOnly_data();
    void ownerOnly();
    void folderThatCannotBeMade();
};

void TestWorkingFolder::ownerOnly_data()
{
    QTest::addColumn<bool>("named"); // --workdir / --user, or the current folder
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("hasConfig");
    QTest::addColumn<bool>("ownerOnly"); // afterwards

    QTest::newRow("--workdir made") << true << false << false << true;
    QTest::newRow("--workdir readable by others") << true << true << false << true;
    QTest::newRow("current folder with config.conf") << false << true << true << true;
    // With no config.conf the current folder is not the station's, so its shared permissions stay.
    QTest::newRow("current folder without config.conf") << false << true << false << false;
}

void TestWorkingFolder::ownerOnly()
{
    QFETCH(bool, named);
    QFETCH(bool, exists);
    QFETCH(bool, hasConfig);
    QFETCH(bool, ownerOnly);

    const QString before = QDir::currentPath();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("estacao"));
    if (exists) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, kShared));
    }
    if (hasConfig) {
        QFile config(QDir(folder).filePath(QStringLiteral("config.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
    }
    if (!named)
        QVERIFY(QDir::setCurrent(folder));

    QString error;
    // An empty string stands for the current folder.
    const bool entered = enterWorkingFolder(named ? folder : QString(), &error);
    const QString current = QDir::currentPath();
    // Restored before QVERIFY2 so that a failure does not leave the process inside a temporary
    // folder that is about to be deleted.
    QDir::setCurrent(before);
    QVERIFY2(entered, qPrintable(error));
    // Canonical paths are compared, since the current path and the temporary path may spell the
    // same folder differently.
    QCOMPARE(QFileInfo(current).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
    QCOMPARE(QFile::permissions(folder), ownerOnly ? kOwnerOnly : kShared);
}

void TestWorkingFolder::folderThatCannotBeMade()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("arquivo")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QString before = QDir::currentPath();
    QString error;
    // A regular file sits where a parent folder is needed, so the folder cannot be made; the
    // current folder must stay unchanged and the error must name the path.
    QVERIFY(!enterWorkingFolder(dir.filePath(QStringLiteral("arquivo/estacao")), &error));
    QCOMPARE(QDir::currentPath(), before);
    QVERIFY(error.contains(QStringLiteral("arquivo/estacao")));
}

QTEST_GUILESS_MAIN(TestWorkingFolder)
#include "tst_workingfolder.moc"
