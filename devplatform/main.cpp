// zelpato-devplatform: runs the development platform until SIGINT/SIGTERM.

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include "devplatform.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelpato-devplatform"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Development stand-in for the Zelpato platform's REST service."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("8088"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed file (default: the built-in demo)."),
                                        QStringLiteral("file"));
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address to listen on."),
                                          QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    parser.addOptions({portOption, seedOption, listenOption});
    parser.process(app);

    devplatform::Options options;
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "zelpato-devplatform: invalid port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    options.port = static_cast<quint16>(port);
    options.seedFile = parser.value(seedOption);
    options.address = parser.value(listenOption);

    if (::pipe(signalPipe) != 0) {
        std::perror("zelpato-devplatform: pipe");
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    devplatform::DevPlatform platform(options);
    if (!platform.start()) {
        std::fprintf(stderr, "zelpato-devplatform: %s\n", qPrintable(platform.errorString()));
        return 1;
    }
    std::printf("zelpato-devplatform listening on http://%s:%u/prj\n", qPrintable(options.address), unsigned(platform.port()));
    std::fflush(stdout);

    const int rc = app.exec();
    platform.stop();
    return rc;
}
