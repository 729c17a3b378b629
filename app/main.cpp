// The station's entry: the window by default; --check reports on the
// set-up without a window; --workdir / --user choose the working folder
// (config.conf, the sound and pictures, the log folder logs/).

#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>

#include "amqp/brokertls.h"
#include "platform/platformclient.h"
#include "settings/stationsettings.h"
#include "station/brokeroptions.h"
#include "station/station.h"
#include "station/stationlog.h"
#include "app/mainwindow.h"
#include "app/stationcheck.h"
#include "station/stationconfig.h"
#include "station/stationlogfile.h"
#ifdef ZELPATO_TEST_HOOK
#include "app/testcontrol.h"
#endif

namespace {

struct Options
{
    bool check = false;
    bool verbose = false;
    QString workdir; // empty: the current folder
    QString error; // a usage error to report
    bool exitNow = false;
    int exitCode = 0;
};

// The per-user working folder: $XDG_DATA_HOME/zelpato.
QString userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/zelpato");
}

Options parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Zelpato merchant station: receives and rings new orders, prints the receipts, opens and closes the shop."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Shows the version."));
    const QCommandLineOption check(
        QStringLiteral("check"),
        QStringLiteral("Checks the set-up without a window, one line per item (settings, platform log-in, broker, "
                       "printers, sound and pictures, internet); exit status 0 when all are right, 1 otherwise."));
    const QCommandLineOption workdir(
        QStringLiteral("workdir"),
        QStringLiteral("Working folder (config.conf, sound/, images/, logs/); created when missing. "
                       "Default: the current folder."),
        QStringLiteral("folder"));
    const QCommandLineOption user(
        QStringLiteral("user"),
        QStringLiteral("Works in the per-user folder $XDG_DATA_HOME/zelpato (~/.local/share/zelpato), "
                       "created on first start."));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"), QStringLiteral("Also logs every broker message and platform reply (debug lines)."));
    parser.addOptions({help, version, check, workdir, user, verbose});

    Options options;
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
    } else if (parser.isSet(help)) {
        // helpText() takes the program's name from the application object,
        // which does not exist yet: the window or the check makes its own.
        int nameCount = 1;
        char name[] = "zelpato-station";
        char *names[] = {name, nullptr};
        const QCoreApplication helpApp(nameCount, names);
        std::printf("%s", qPrintable(parser.helpText()));
        options.exitNow = true;
    } else if (parser.isSet(version)) {
        std::printf("zelpato-station %s\n", ZELPATO_VERSION);
        options.exitNow = true;
    } else if (parser.isSet(workdir) && parser.isSet(user)) {
        options.error = QStringLiteral("--workdir and --user choose the same thing; give one");
    } else if (!parser.positionalArguments().isEmpty()) {
        options.error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst());
    }
    options.check = parser.isSet(check);
    options.verbose = parser.isSet(verbose);
    options.workdir = parser.isSet(user) ? userFolder() : parser.value(workdir);
    if (!options.error.isEmpty()) {
        options.exitNow = true;
        options.exitCode = 2;
    }
    return options;
}

bool enterWorkdir(const QString &folder)
{
    QString error;
    if (!enterWorkingFolder(folder, &error)) {
        std::fprintf(stderr, "zelpato-station: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

int runCheck(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    for (const CheckItem &item : checkStation()) {
        std::printf("%s\n", qPrintable(checkLine(item)));
        std::fflush(stdout);
        failures += item.ok ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Options options = parse(arguments);
    if (options.exitNow) {
        if (!options.error.isEmpty())
            std::fprintf(stderr, "zelpato-station: %s\nTry 'zelpato-station --help'.\n", qPrintable(options.error));
        return options.exitCode;
    }
    if (!enterWorkdir(options.workdir))
        return 1;
    // A typo here would otherwise mean plain AMQP with the broker password in
    // the clear; the check reports it as a failed item instead.
    const QString tlsError = brokerTlsVariableError(qgetenv(kBrokerTlsVariable));
    if (!tlsError.isEmpty() && !options.check) {
        std::fprintf(stderr, "zelpato-station: %s\n", qPrintable(tlsError));
        return 1;
    }
    // Likewise a typo in broker.conf would leave the station in another mode
    // than the restaurant's other stations, where they do not hear it.
    QString brokerOptionsError;
    const bool brokerOptionsRead
        = readBrokerOptions(QDir::current().absoluteFilePath(QString::fromLatin1(kBrokerOptionsFile)), &brokerOptions(),
                            &brokerOptionsError);
    if (!brokerOptionsRead && !options.check) {
        std::fprintf(stderr, "zelpato-station: %s\n", qPrintable(brokerOptionsError));
        return 1;
    }
    if (options.check) {
        // The check's lines are its output; its warnings go to standard error.
        if (!options.verbose)
            QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        return runCheck(argc, argv);
    }

    installStationLog(QDir::current().absoluteFilePath(QStringLiteral("logs")), options.verbose);
    qCInfo(lcBroker).noquote()
        << QStringLiteral("broker: modo %1%2")
               .arg(brokerModeName(brokerOptions().mode),
                    brokerOptions().otherNodes.isEmpty()
                        ? QString()
                        : QStringLiteral(", outros nós %1").arg(brokerOptions().otherNodes.join(QStringLiteral(", "))));
    QApplication app(argc, argv);
    // The composition root: the process's settings, platform client and
    // broker options go to the station, the station to its window.
    Station station(stationSettings(), platformClient(), brokerOptions());
    MainWindow window(station);
    station.startReceiving();
    station.start();
#ifdef ZELPATO_TEST_HOOK
    TestControl::installFromEnvironment(&window);
#endif
    window.show();
    return app.exec();
}
