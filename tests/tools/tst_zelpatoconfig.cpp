/*
 * Tests the zelpato-config tool as a separate process. runTool() starts the built binary in a
 * temporary folder, feeds it standard input and collects the exit code and both outputs. Each case
 * then checks the file the tool left, reading it back with readStationConfig. The cases cover
 * valid option sets, missing or bad values (exit 2, no file), secrets passed through "-" or
 * "@FILE", the help text, an unwritable target and a folder locked by FolderLock (exit 1 when no
 * file can be created). Every case starts from requiredArguments() and relies on later options
 * replacing earlier ones.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "folderlock.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"

// Runs the built zelpato-config and reads what it wrote with the station's own
// reader: the tool is only right if the station understands its file.
namespace {

struct Run
{
    // Stays -1 when the process did not finish or crashed, so any comparison with an expected code
    // fails.
    int exitCode = -1;
    QString out;
    QString err;
};

Run runTool(const QStringList &arguments, const QString &workingDirectory, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    // The binary's path comes from the ZELPATO_CONFIG_BIN macro, which must expand to a string
    // literal.
    process.start(QStringLiteral(ZELPATO_CONFIG_BIN), arguments);
    // The input is written and the channel closed before waiting. A tool reading standard input
    // therefore meets end of file after the given bytes, or at once when there are none, and does
    // not block.
    process.write(input);
    process.closeWriteChannel();
    Run run;
    // After a 60 s timeout or a crash, both output strings are left empty as well.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList requiredArguments()
{
    // The platform password holds a space, an at sign and non-ASCII characters, so every row also
    // checks that such text survives the trip through the file.
    return {QStringLiteral("--user"),
            QStringLiteral("loja"),
            QStringLiteral("--password"),
            QStringLiteral("s3nh@ çã€"),
            QStringLiteral("--host"),
            QStringLiteral("localhost"),
            QStringLiteral("--broker-user"),
            QStringLiteral("estacao"),
            QStringLiteral("--broker-password"),
            QStringLiteral("coelho"),
            QStringLiteral("--virtual-host"),
            QStringLiteral("/"),
            QStringLiteral("--broker-port"),
            QStringLiteral("5672"),
            QStringLiteral("--api-key"),
            QStringLiteral("K-1")};
}

// The required arguments without the named option and its value.
QStringList withoutOption(const QString &option)
{
    // Removing twice at the same index drops the option and then its value, which has moved into
    // its place. For example, "--host" sits at index 4, so the original entries 4 and 5 go.
    QStringList arguments = requiredArguments();
    const int at = arguments.indexOf(option);
    arguments.removeAt(at);
    arguments.removeAt(at);
    return arguments;
}

} // namespace

class TestZelpatoConfig : public QObject
{
    Q_OBJECT

private slots:
    void writesWhatTheStationReads_data();
    void writesWhatTheStationReads();
    void rejectsMissingRequired_data();
    void rejectsMissingRequired();
    void rejectsBadValues_data();
    void rejectsBadValues();
    void passwordsOffTheCommandLine_data();
    void passwordsOffTheCommandLine();
    void apiKeyOffTheCommandLine_data();
    void apiKeyOffTheCommandLine();
    void help();
    void unwritableTarget();
    void lockedFolder_data();
    void lockedFolder();
};

void TestZelpatoConfig::writesWhatTheStationReads_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("file"); // relative to the working directory
    QTest::addColumn<QString>("printerLine");
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<bool>("modorel");
    QTest::addColumn<int>("margem");

    // With no optional arguments, the defaults checked are: no printers (line ":"), font size 13,
    // address at the top and margin 1.
    QTest::newRow("defaults") << QStringList() << "config.conf"
                              << ":" << 13 << false << 1;
    QTest::newRow("everything")
        << QStringList {"--output", "sub/station.conf", "--printer1", "Cozinha", "--printer2", "PDF", "--font-size",
                        "17",       "--address-at-end", "--margin",   "4"}
        << "sub/station.conf"
        << "Cozinha:PDF" << 17 << true << 4;
    // -o is the short form of --output, and "--address FINAL" alone puts the address at the end.
    QTest::newRow("address by name") << QStringList {"-o", "x.conf", "--address", "FINAL", "--printer2", "PDF"}
                                     << "x.conf"
                                     << ":PDF" << 13 << true << 1;
    QTest::newRow("address at top") << QStringList {"--address", "TOPO", "--printer1", "Cozinha"} << "config.conf"
                                    << "Cozinha:" << 13 << false << 1;
}

void TestZelpatoConfig::writesWhatTheStationReads()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, file);
    QFETCH(QString, printerLine);
    QFETCH(int, tamanho);
    QFETCH(bool, modorel);
    QFETCH(int, margem);

    QTemporaryDir dir;
    // The sub folder is made beforehand; unwritableTarget shows that a missing folder makes the
    // tool fail.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const Run run = runTool(requiredArguments() + extra, dir.path());
    // Standard error is compared first, so a failing run shows its message in the comparison
    // output.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);

    const QString path = dir.filePath(file);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Splitting on '\n' leaves one empty piece after the final line break, hence the +1.
    const QList<QByteArray> lines = written.readAll().split('\n');
    QCOMPARE(lines.size(), kConfigLineCount + 1); // twelve terminated lines
    QCOMPARE(lines.at(7), printerLine.toUtf8());
    QCOMPARE(lines.at(10), modorel ? QByteArray("modorel:FINAL") : QByteArray("modorel:TOPO"));
    // The User bits are masked out because Qt reports them for the current user. What remains must
    // be exactly owner read and write, with no execute bit and no group or other access.
    QCOMPARE(written.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    StationSettings settings;
    QVERIFY(readStationConfig(path, settings));
    QCOMPARE(settings.user, QStringLiteral("loja"));
    QCOMPARE(settings.pass, QStringLiteral("s3nh@ çã€"));
    QCOMPARE(settings.servername, QStringLiteral("localhost"));
    QCOMPARE(settings.userbroker, QStringLiteral("estacao"));
    QCOMPARE(settings.passbroker, QStringLiteral("coelho"));
    QCOMPARE(settings.virtualhost, QStringLiteral("/"));
    QCOMPARE(settings.portbroker, QStringLiteral("5672"));
    // An empty side reads as an empty entry: ":PDF" becomes {"", "PDF"}.
    QCOMPARE(settings.impressoras, QString(printerLine).split(QLatin1Char(':')));
    QCOMPARE(settings.apiKey, QStringLiteral("K-1"));
    QCOMPARE(settings.tamanho, tamanho);
    QCOMPARE(settings.modorel, modorel);
    QCOMPARE(settings.margem, margem);
}

void TestZelpatoConfig::rejectsMissingRequired_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("option");

    // One row per required option, each list lacking just that option and its value.
    for (const char *option : {"--user", "--password", "--host", "--broker-user", "--broker-password", "--virtual-host",
                               "--broker-port", "--api-key"}) {
        QTest::addRow("no %s", option) << withoutOption(QLatin1String(option)) << QString::fromLatin1(option);
    }
    // An option given with an empty value is reported as missing, not accepted as given.
    QTest::newRow("empty --api-key") << withoutOption(QStringLiteral("--api-key")) + QStringList {"--api-key="}
                                     << "--api-key";
    // Checked in the dialog's order, so the first gap is the one named.
    QTest::newRow("nothing given") << QStringList() << "--user";
}

void TestZelpatoConfig::rejectsMissingRequired()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, option);

    QTemporaryDir dir;
    const Run run = runTool(arguments, dir.path());
    // Exit code 2 marks an argument error, and no config.conf may be left behind.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("missing required option ") + option), qPrintable(run.err));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config.conf"))));
}

void TestZelpatoConfig::rejectsBadValues_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("mentioned");

    QTest::newRow("font size below the box") << QStringList {"--font-size", "12"} << "--font-size";
    QTest::newRow("font size not a number") << QStringList {"--font-size", "big"} << "--font-size";
    QTest::newRow("margin zero") << QStringList {"--margin", "0"} << "--margin";
    QTest::newRow("margin above the box") << QStringList {"--margin", "100"} << "--margin";
    QTest::newRow("unknown address") << QStringList {"--address", "final"} << "--address";
    QTest::newRow("contradicting address") << QStringList {"--address", "TOPO", "--address-at-end"} << "--address";
    QTest::newRow("port not a number") << QStringList {"--broker-port", "amqp"} << "--broker-port";
    QTest::newRow("colon in printer") << QStringList {"--printer1", "a:b"} << "--printer1";
    QTest::newRow("line break in value") << QStringList {"--host", "h\nx"} << "--host";
    // Only the name without dashes is searched for, so a message quoting "--colour" also passes.
    QTest::newRow("unknown option") << QStringList {"--colour"} << "colour";
    // A positional argument is refused as well, even one that looks like the output file.
    QTest::newRow("stray argument") << QStringList {"config.conf"} << "config.conf";
}

void TestZelpatoConfig::rejectsBadValues()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, mentioned);

    QTemporaryDir dir;
    // Later options of the same name win, so extra values replace good ones.
    const Run run = runTool(requiredArguments() + extra, dir.path());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(mentioned), qPrintable(run.err));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config.conf"))));
}

void TestZelpatoConfig::passwordsOffTheCommandLine_data()
{
    QTest::addColumn<QString>("platform"); // --password value; "@" is the file
    QTest::addColumn<QString>("broker"); // --broker-password value
    QTest::addColumn<QByteArray>("input"); // standard input
    QTest::addColumn<QByteArray>("file"); // the password file's content
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("platformRead");
    QTest::addColumn<QString>("brokerRead");

    // With both set to "-", the first line is the platform password and the second the broker
    // password.
    QTest::newRow("both on standard input, platform first")
        << "-"
        << "-" << QByteArray("s3nh@ çã\ncoelho\n") << QByteArray() << 0 << "s3nh@ çã"
        << "coelho";
    // A CRLF ending is stripped along with the \r, and a final line without a line break still
    // counts.
    QTest::newRow("last line without a line break") << "-"
                                                    << "-" << QByteArray("um\r\ndois") << QByteArray() << 0 << "um"
                                                    << "dois";
    QTest::newRow("broker's only") << "texto"
                                   << "-" << QByteArray("coelho\n") << QByteArray() << 0 << "texto"
                                   << "coelho";
    // From a file, only the first line is used.
    QTest::newRow("from a file") << "@"
                                 << "-" << QByteArray("coelho\n") << QByteArray("de arquivo\nignorado\n") << 0
                                 << "de arquivo"
                                 << "coelho";
    // The second "-" finds no line left, so the run fails with exit 2.
    QTest::newRow("standard input ends too soon") << "-"
                                                  << "-" << QByteArray("um\n") << QByteArray() << 2 << ""
                                                  << "";
    // An empty line is refused rather than taken as an empty password.
    QTest::newRow("empty line") << "-"
                                << "x" << QByteArray("\n") << QByteArray() << 2 << ""
                                << "";
    QTest::newRow("missing file") << "@/nao/existe"
                                  << "x" << QByteArray() << QByteArray() << 2 << ""
                                  << "";
}

// "-" and "@FILE" keep the passwords out of the process list.
void TestZelpatoConfig::passwordsOffTheCommandLine()
{
    QFETCH(QString, platform);
    QFETCH(QString, broker);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, platformRead);
    QFETCH(QString, brokerRead);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (platform == QLatin1String("@")) {
        QFile secret(dir.filePath(QStringLiteral("senha")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write(file);
        // The bare "@" becomes "@" plus the file's absolute path. The block ends before the tool
        // runs, so the QFile is closed and its contents written first.
        platform = QLatin1Char('@') + secret.fileName();
    }
    QStringList arguments = requiredArguments();
    // Each secret replaces the value right after its option, so the argument order stays the same.
    arguments[arguments.indexOf(QStringLiteral("--password")) + 1] = platform;
    arguments[arguments.indexOf(QStringLiteral("--broker-password")) + 1] = broker;
    const Run run = runTool(arguments, dir.path(), input);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode != 0) {
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config.conf"))));
        return;
    }
    StationSettings settings;
    QVERIFY(readStationConfig(dir.filePath(QStringLiteral("config.conf")), settings));
    QCOMPARE(settings.pass, platformRead);
    QCOMPARE(settings.passbroker, brokerRead);
}

void TestZelpatoConfig::apiKeyOffTheCommandLine_data()
{
    QTest::addColumn<QStringList>("secrets"); // --password, --broker-password, --api-key; "@" is the file
    QTest::addColumn<QByteArray>("input"); // standard input
    QTest::addColumn<QByteArray>("file"); // the key file's content
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); // in standard error when refused
    QTest::addColumn<QStringList>("read"); // the three as the station reads them

    QTest::newRow("on standard input") << QStringList {"s", "c", "-"} << QByteArray("ZP-KEY-1\n") << QByteArray() << 0
                                       << "" << QStringList {"s", "c", "ZP-KEY-1"};
    QTest::newRow("from a file") << QStringList {"s", "c", "@"} << QByteArray() << QByteArray("ZP-KEY-2\r\noutra\n")
                                 << 0 << "" << QStringList {"s", "c", "ZP-KEY-2"};
    // The key is read third, after both passwords, and its line may end without a line break.
    QTest::newRow("all three on standard input, the key last")
        << QStringList {"-", "-", "-"} << QByteArray("s3nh@\ncoelho\nZP-KEY-3") << QByteArray() << 0 << ""
        << QStringList {"s3nh@", "coelho", "ZP-KEY-3"};
    QTest::newRow("key and broker password on standard input")
        << QStringList {"s", "-", "-"} << QByteArray("coelho\nZP-KEY-4\n") << QByteArray() << 0 << ""
        << QStringList {"s", "coelho", "ZP-KEY-4"};
    // One line for two "-": the password takes it, and the message names the API key as what is
    // missing.
    QTest::newRow("standard input ends before the key")
        << QStringList {"-", "c", "-"} << QByteArray("s3nh@\n") << QByteArray() << 2 << "no API key on standard input"
        << QStringList();
    // An empty line, like the empty file below, leaves the key empty, which is reported the same
    // way as an absent --api-key.
    QTest::newRow("empty line") << QStringList {"s", "c", "-"} << QByteArray("\n") << QByteArray() << 2
                                << "missing required option --api-key" << QStringList();
    QTest::newRow("empty file") << QStringList {"s", "c", "@"} << QByteArray() << QByteArray() << 2
                                << "missing required option --api-key" << QStringList();
    // The message names the path without its leading @.
    QTest::newRow("missing file") << QStringList {"s", "c", "@/nao/existe"} << QByteArray() << QByteArray() << 2
                                  << "cannot read the API key file /nao/existe" << QStringList();
}

// "-" and "@FILE" keep the API key out of the process list and the shell's
// history, as they do the passwords.
void TestZelpatoConfig::apiKeyOffTheCommandLine()
{
    QFETCH(QStringList, secrets);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QFETCH(QStringList, read);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (secrets.at(2) == QLatin1String("@")) {
        QFile key(dir.filePath(QStringLiteral("chave")));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(file);
        // The same absolute path substitution as for the password file; the QFile is closed when
        // this block ends.
        secrets[2] = QLatin1Char('@') + key.fileName();
    }
    QStringList arguments = requiredArguments();
    const QStringList options {"--password", "--broker-password", "--api-key"};
    for (int i = 0; i < options.size(); ++i)
        arguments[arguments.indexOf(options.at(i)) + 1] = secrets.at(i);
    const Run run = runTool(arguments, dir.path(), input);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode != 0) {
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config.conf"))));
        return;
    }
    StationSettings settings;
    QVERIFY(readStationConfig(dir.filePath(QStringLiteral("config.conf")), settings));
    // The extra parentheses keep the braced list's commas from splitting the macro's arguments.
    QCOMPARE((QStringList {settings.pass, settings.passbroker, settings.apiKey}), read);
}

void TestZelpatoConfig::help()
{
    QTemporaryDir dir;
    const Run run = runTool({QStringLiteral("--help")}, dir.path());
    QCOMPARE(run.exitCode, 0);
    for (const char *option : {"--output", "--user", "--password", "--host", "--broker-user", "--broker-password",
                               "--virtual-host", "--broker-port", "--api-key", "--printer1", "--printer2",
                               "--font-size", "--address", "--address-at-end", "--margin"}) {
        QVERIFY2(run.out.contains(QLatin1String(option)), option);
    }
    // The help says how to keep the passwords out of the process list.
    QVERIFY(run.out.contains(QLatin1String("standard input")));
    QVERIFY(run.out.contains(QLatin1String("@FILE")));
    // --help exits 0 without writing any file.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config.conf"))));
}

void TestZelpatoConfig::unwritableTarget()
{
    QTemporaryDir dir;
    // The parent folder does not exist, so the run gives exit 1, the write-failure status, with
    // the path in the message.
    const Run run = runTool(requiredArguments() + QStringList {"-o", "missing/config.conf"}, dir.path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains(QStringLiteral("missing/config.conf")));
}

// A folder in which no new file can be made, even by root (the tests run as
// root in CI): an existing settings file is still rewritten, a missing one
// cannot be created and the tool says so with its write-failure status.
void TestZelpatoConfig::lockedFolder_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("config.conf absent") << false;
    QTest::newRow("config.conf present") << true;
}

void TestZelpatoConfig::lockedFolder()
{
    QFETCH(bool, fileExists);

    QTemporaryDir dir(lockableTempDirTemplate());
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.conf"));
    if (fileExists) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // One hundred lines, far longer than the new file, so a rewrite that kept old bytes would
        // show up in the line count checked below.
        QVERIFY(old.write(QByteArray("old settings line\n").repeated(100)) > 0);
    }

    FolderLock lock(dir.path());
    // The case is skipped, with FolderLock's reason, where the folder cannot be locked.
    if (!lock.isLocked())
        QSKIP(qPrintable(lock.error()));
    const Run run = runTool(requiredArguments() + QStringList {"--margin", "6"}, dir.path());
    // Listed while still locked and with hidden files included, so any extra file the tool left
    // behind would show.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // The lock is lifted before the checks, any of which may return early, so the temporary folder
    // can be removed afterwards.
    lock.unlock();

    if (!fileExists) {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.endsWith(QLatin1String("zelpato-config: cannot write config.conf\n")), qPrintable(run.err));
        QCOMPARE(files, QStringList());
        return;
    }
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(files, QStringList {QStringLiteral("config.conf")});
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Exactly the config's line count, so no line of the old content remains.
    QCOMPARE(splitConfigLines(written.readAll()).size(), kConfigLineCount);
    StationSettings settings;
    QVERIFY(readStationConfig(path, settings));
    QCOMPARE(settings.user, QStringLiteral("loja"));
    QCOMPARE(settings.pass, QStringLiteral("s3nh@ çã€"));
    QCOMPARE(settings.passbroker, QStringLiteral("coelho"));
    QCOMPARE(settings.apiKey, QStringLiteral("K-1"));
    QCOMPARE(settings.margem, 6);
}

// No GUI is needed, because the tool runs as a separate process.
QTEST_GUILESS_MAIN(TestZelpatoConfig)
#include "tst_zelpatoconfig.moc"
